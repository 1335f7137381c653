// Gives the page its side of the command bridge. Runs before the page's own scripts, and acts in the
// top frame only: a frame inside the page, whatever its origin, gets neither the bridge nor the key.
(function () {
  'use strict';
  // `window` and `window.top` cannot be redefined by page script, so a frame cannot pass this test.
  if (window !== window.top) {
    return;
  }
  // Only web documents get the bridge: the program's own built-in pages (the failure page) are
  // shown under another scheme and must not reach native code.
  var scheme = window.location.protocol;
  if (scheme !== 'http:' && scheme !== 'https:') {
    return;
  }
  var config = /*@bridge-config@*/ null;
  // How this document reaches the native side, as the backend hands it over: taken now, while only
  // the scripts added before the page's have run. A backend that gives none gives the page no bridge.
  var transport = /*@page-transport@*/ null;
  if (!transport) {
    return;
  }

  Object.defineProperty(window, 'isQuillstoneHost', { value: true, enumerable: false });
  if (window.QuillstoneBridge) {
    return;
  }

  // What the page's own scripts may later replace is taken now, while only this script has run.
  var JSONstringify = JSON.stringify;
  var isArray = Array.isArray;
  var listen = EventTarget.prototype.addEventListener;
  var getRandomValues = crypto.getRandomValues.bind(crypto);
  var toBase64Text = btoa;
  var pending = new Map();
  var nextId = 1;
  // Event handlers of this page, by the id the native side names them with.
  var handlers = new Map();
  var nextHandler = 1;

  function settle(reply) {
    if (!reply || typeof reply.id !== 'number' || !pending.has(reply.id)) {
      return;
    }
    var done = pending.get(reply.id);
    pending.delete(reply.id);
    done(reply);
  }

  // An event names the handlers it is for; one that throws does not keep it from the others.
  function deliver(message) {
    if (!Array.isArray(message.handlers)) {
      return;
    }
    message.handlers.forEach(function (id) {
      var handler = handlers.get(id);
      if (!handler) {
        return;
      }
      try {
        handler({ event: message.event, payload: message.payload });
      } catch (error) {
        setTimeout(function () {
          throw error;
        });
      }
    });
  }

  // This document's name towards the native side, drawn when it starts and again when it comes back
  // from the back-forward cache. Where the transport says so it is this script's to keep; elsewhere
  // the engine's side, out of the page's reach, names the document itself and checks what arrives
  // for it.
  var namesDocument = transport.namesDocument === true;
  var documentToken = '';

  function nameDocument() {
    if (!namesDocument) {
      return;
    }
    var bytes = new Uint8Array(16);
    getRandomValues(bytes);
    documentToken = toBase64Text(String.fromCharCode.apply(null, bytes))
      .replace(/\+/g, '-')
      .replace(/\//g, '_')
      .replace(/=+$/, '');
    transport.send(documentToken);
  }

  // What the native side sends: a call's reply, or an event, or a reply with the events for this
  // page that its call brought about in front of it, in order.
  function receive(message) {
    if (isArray(message)) {
      for (var i = 0; i < message.length; i++) {
        receiveOne(message[i]);
      }
    } else {
      receiveOne(message);
    }
  }

  function receiveOne(message) {
    if (namesDocument && (!message || message.doc !== documentToken)) {
      return;
    }
    if (message && message.kind === 'event') {
      deliver(message);
    } else {
      settle(message);
    }
  }

  transport.listen(receive);
  nameDocument();
  // Back from the back-forward cache, the page is a document the native side has let go of: the
  // calls it left waiting get no reply and its listeners were dropped, so it says so to the page and
  // names itself anew.
  listen.call(window, 'pageshow', function (event) {
    if (!event.persisted) {
      return;
    }
    var left = Array.from(pending.values());
    pending.clear();
    handlers.clear();
    nameDocument();
    left.forEach(function (done) {
      done({ ok: false, value: 'the page was left before the reply came' });
    });
  });

  function toBase64(bytes) {
    var chunks = [];
    for (var i = 0; i < bytes.length; i += 0x8000) {
      chunks.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)));
    }
    return btoa(chunks.join(''));
  }

  // The key, the call id, a line feed, then the call as JSON.
  function encode(id, cmd, args) {
    var call = { cmd: cmd };
    if (args instanceof ArrayBuffer) {
      call.bytes = toBase64(new Uint8Array(args));
    } else if (ArrayBuffer.isView(args)) {
      call.bytes = toBase64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
    } else {
      call.args = args === undefined ? {} : args;
    }
    return config.key + id + '\n' + JSONstringify(call);
  }

  function unwrap(reply) {
    if (reply.ok === true) {
      return reply.value;
    }
    throw 'value' in reply ? reply.value : 'no reply';
  }

  function post(text) {
    transport.send(namesDocument ? documentToken + text : text);
  }

  function invoke(cmd, args) {
    var id = nextId++;
    var text;
    try {
      text = encode(id, cmd, args);
    } catch (error) {
      return Promise.reject(String(error));
    }
    return new Promise(function (resolve, reject) {
      pending.set(id, function (reply) {
        try {
          resolve(unwrap(reply));
        } catch (error) {
          reject(error);
        }
      });
      post(text);
    });
  }

  // listen(name, handler[, {target}]) resolves to a function that stops listening.
  function listenTo(name, handler, options) {
    if (typeof handler !== 'function') {
      return Promise.reject('the handler of ' + String(name) + ' must be a function');
    }
    var id = nextHandler++;
    handlers.set(id, handler);
    var args = { event: name, handler: id };
    if (options && options.target !== undefined) {
      args.target = options.target;
    }
    return invoke('plugin:event|listen', args).then(
      function (eventId) {
        var listening = true;
        return function unlisten() {
          if (!listening) {
            return Promise.resolve();
          }
          listening = false;
          handlers.delete(id);
          return invoke('plugin:event|unlisten', { event: name, eventId: eventId });
        };
      },
      function (error) {
        handlers.delete(id);
        throw error;
      }
    );
  }

  function once(name, handler, options) {
    var stop = null;
    var done = false;
    var started = listenTo(
      name,
      function (event) {
        if (done) {
          return;
        }
        done = true;
        if (stop) {
          stop();
        }
        handler(event);
      },
      options
    );
    return started.then(function (unlisten) {
      stop = unlisten;
      if (done) {
        unlisten();
      }
      return unlisten;
    });
  }

  function emit(name, payload) {
    return invoke('plugin:event|emit', { event: name, payload: payload === undefined ? null : payload });
  }

  function emitTo(target, name, payload) {
    return invoke('plugin:event|emit_to', {
      target: target,
      event: name,
      payload: payload === undefined ? null : payload,
    });
  }

  var bridge = Object.freeze({
    invoke: invoke,
    listen: listenTo,
    once: once,
    emit: emit,
    emitTo: emitTo,
    key: config.key,
    windowLabel: config.windowLabel,
    webviewLabel: config.webviewLabel,
  });
  Object.defineProperty(window, 'QuillstoneBridge', { value: bridge, enumerable: false });
})();
