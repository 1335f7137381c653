// Carries page calls from the top document to the native channel and the replies back. It runs in a
// script world of its own, the only place where the channel exists: the page's scripts reach it
// through events on the top document (the page's transport, page_transport.js), which frames of
// other origins cannot reach, and no frame's own scripts see the channel at all.
//
// The document names itself to the native side with a token that only this world knows: once alone
// when it starts (and again when it comes back from the back-forward cache), then in front of every
// call. What the native side sends names the token it is for, and this world hands it to the page
// only when that is this document's token now: a message meant for a document that has gone never
// reaches the one shown after it.
//
// Windows the page opens run in the same web process and get these scripts too, but they are not
// the program's window: nothing goes to the native side until the native side has handed this
// world its web view's key (only ever into its own view), and every message carries the key.
(function () {
  'use strict';
  if (window !== window.top) {
    return;
  }
  var channel = window.webkit.messageHandlers.quillstone;
  var doc = document;
  var CustomEventCtor = CustomEvent;
  var PromiseCtor = Promise;
  var token = '';
  var key = null;
  var held = [];

  // Posts `text` behind the key; until the key has come, the message waits here.
  function post(text) {
    if (key !== null) {
      return channel.postMessage(key + text);
    }
    return new PromiseCtor(function (resolve, reject) {
      held.push([text, resolve, reject]);
    });
  }

  function admit(given) {
    if (key !== null || typeof given !== 'string' || given === '') {
      return false;
    }
    key = given;
    var waiting = held;
    held = [];
    waiting.forEach(function (message) {
      channel.postMessage(key + message[0]).then(message[1], message[2]);
    });
    return true;
  }

  // The native side hands the key in with quillstoneAdmit, or leaves it in quillstoneEarlyKey
  // when it comes before this script has run.
  Object.defineProperty(window, 'quillstoneAdmit', { value: admit });
  if (typeof window.quillstoneEarlyKey === 'string') {
    admit(window.quillstoneEarlyKey);
  }

  function newToken() {
    var bytes = new Uint8Array(16);
    crypto.getRandomValues(bytes);
    token = btoa(String.fromCharCode.apply(null, bytes))
      .replace(/\+/g, '-')
      .replace(/\//g, '_')
      .replace(/=+$/, '');
    post(token).then(null, function () {});
  }

  function toPage(text) {
    doc.dispatchEvent(new CustomEventCtor('quillstone:reply', { detail: text }));
  }

  newToken();
  window.addEventListener('pageshow', function (event) {
    if (event.persisted) {
      newToken();
    }
  });

  // What the native side posts: runs in this world only, never in the page's.
  Object.defineProperty(window, 'quillstoneDeliver', {
    value: function (to, text) {
      if (to !== token || typeof text !== 'string') {
        return false;
      }
      toPage(text);
      return true;
    },
  });

  // At most this many calls wait for the native side at a time; the page's further calls wait
  // here, in the page's own process, until one is answered. The engine hands the window's thread
  // every message that has arrived in one go, so a page that sends without pause would otherwise
  // hold that thread, and with it the window's close, for as long as its backlog lasts.
  var MOST_WAITING = 16;
  var waiting = 0;
  var queued = [];
  var next = 0;

  function send(text) {
    waiting++;
    // A message the native side dropped is settled without a value; the page hears nothing of it.
    post(token + text).then(function (reply) {
      answered();
      if (typeof reply === 'string') {
        toPage(reply);
      }
    }, answered);
  }

  function answered() {
    waiting--;
    if (next < queued.length) {
      var text = queued[next];
      queued[next++] = undefined;
      if (next === queued.length) {
        queued = [];
        next = 0;
      }
      send(text);
    }
  }

  doc.addEventListener('quillstone:call', function (event) {
    var text = event.detail;
    if (typeof text !== 'string') {
      return;
    }
    if (waiting < MOST_WAITING) {
      send(text);
    } else {
      queued.push(text);
    }
  });
})();
