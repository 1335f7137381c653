// Carries page calls from the top document to the native channel and the replies back. It runs in a
// script world of its own, the only place where the channel exists: the page's scripts reach it
// through events on the top document, which frames of other origins cannot reach, and no frame's
// own scripts see the channel at all.
(function () {
  'use strict';
  if (window !== window.top) {
    return;
  }
  var channel = window.webkit.messageHandlers.quillstone;
  document.addEventListener('quillstone:call', function (event) {
    var text = event.detail;
    if (typeof text !== 'string') {
      return;
    }
    // A message the native side dropped is settled without a value; the page hears nothing of it.
    channel.postMessage(text).then(function (reply) {
      if (typeof reply === 'string') {
        document.dispatchEvent(new CustomEvent('quillstone:reply', { detail: reply }));
      }
    }, function () {});
  });
})();
