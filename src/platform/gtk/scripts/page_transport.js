// The page's transport on WebKitGTK, an expression put in the page scripts' transport slot. The
// native channel exists only in the relay's script world (message_relay.js); the page's world
// reaches it through events on the top document, which no frame of another origin can reach. The
// relay names the document and hands the page only what is for it, so the page sends its calls bare.
(function () {
  'use strict';
  // What the page's own scripts may later replace is taken now, before they run.
  var doc = document;
  var CustomEventCtor = window.CustomEvent;
  var dispatch = EventTarget.prototype.dispatchEvent;
  var addListener = EventTarget.prototype.addEventListener;
  var JSONparse = JSON.parse;

  return {
    namesDocument: false,
    send: function (text) {
      dispatch.call(doc, new CustomEventCtor('quillstone:call', { detail: text }));
    },
    // The relay hands over each message as JSON text.
    listen: function (receive) {
      addListener.call(doc, 'quillstone:reply', function (event) {
        if (typeof event.detail !== 'string') {
          return;
        }
        var message;
        try {
          message = JSONparse(event.detail);
        } catch (error) {
          return;
        }
        receive(message);
      });
    },
  };
})()
