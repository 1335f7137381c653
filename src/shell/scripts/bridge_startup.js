// Gives the page its side of the command bridge. Runs before the page's own scripts.
(function () {
  'use strict';
  var config = /*@bridge-config@*/ null;

  Object.defineProperty(window, 'isQuillstoneHost', { value: true, enumerable: false });
  if (window.QuillstoneBridge) {
    return;
  }

  var webkitChannel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillstone;
  var webview2Channel = !webkitChannel && window.chrome && window.chrome.webview;
  var pending = new Map();
  var nextId = 1;

  if (webview2Channel) {
    webview2Channel.addEventListener('message', function (event) {
      var reply = event.data;
      if (!reply || typeof reply.id !== 'number' || !pending.has(reply.id)) {
        return;
      }
      var settle = pending.get(reply.id);
      pending.delete(reply.id);
      settle(reply);
    });
  }

  function toBase64(bytes) {
    var chunks = [];
    for (var i = 0; i < bytes.length; i += 0x8000) {
      chunks.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)));
    }
    return btoa(chunks.join(''));
  }

  function encode(id, cmd, args) {
    var message = { id: id, cmd: cmd, key: config.key };
    if (args instanceof ArrayBuffer) {
      message.bytes = toBase64(new Uint8Array(args));
    } else if (ArrayBuffer.isView(args)) {
      message.bytes = toBase64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
    } else {
      message.args = args === undefined ? {} : args;
    }
    return JSON.stringify(message);
  }

  function unwrap(reply) {
    if (reply && reply.ok === true) {
      return reply.value;
    }
    throw reply ? reply.value : 'no reply';
  }

  function invoke(cmd, args) {
    var id = nextId++;
    var text;
    try {
      text = encode(id, cmd, args);
    } catch (error) {
      return Promise.reject(String(error));
    }
    if (webkitChannel) {
      return webkitChannel.postMessage(text).then(unwrap);
    }
    if (webview2Channel) {
      return new Promise(function (resolve, reject) {
        pending.set(id, function (reply) {
          try {
            resolve(unwrap(reply));
          } catch (error) {
            reject(error);
          }
        });
        webview2Channel.postMessage(text);
      });
    }
    return Promise.reject('no native message channel in this page');
  }

  var bridge = Object.freeze({
    invoke: invoke,
    key: config.key,
    windowLabel: config.windowLabel,
    webviewLabel: config.webviewLabel,
  });
  Object.defineProperty(window, 'QuillstoneBridge', { value: bridge, enumerable: false });
})();
