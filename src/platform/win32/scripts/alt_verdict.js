// Tells the host, after each release of Alt in the top document, whether the page cancelled the key.
// The host opens the menu bar on Alt pressed and released alone only when the page left both the
// press and the release alone: a page that handles Alt itself keeps it. The engine reports the key
// to the host before the page sees it, so the verdict comes afterwards, once the page's own
// listeners have run: a timer set while the release is dispatched fires after that dispatch ends.
//
// The verdict is an object, and the bridge's calls are strings: the host tells the two apart by
// the message's type, and a verdict never reaches the bridge. A page can post a verdict of its own;
// all it can do with one is open its own window's menu bar just after a lone Alt.
(function () {
  'use strict';
  var channel = window.chrome && window.chrome.webview;
  if (!channel || window !== window.top) {
    return;
  }
  // What the page's own scripts may later replace is taken now, before they run.
  var postMessage = channel.postMessage;
  var listen = window.addEventListener;
  var later = window.setTimeout;

  var press = null; // the first keydown of the Alt held now
  listen.call(
    window,
    'keydown',
    function (event) {
      if (event.key === 'Alt' && !event.repeat) {
        press = event;
      }
    },
    true
  );
  listen.call(
    window,
    'keyup',
    function (event) {
      if (event.key !== 'Alt') {
        return;
      }
      var down = press;
      press = null;
      later.call(
        window,
        function () {
          var verdict = 'left';
          if (!down) {
            verdict = 'unseen';
          } else if (down.defaultPrevented || event.defaultPrevented) {
            verdict = 'cancelled';
          }
          postMessage.call(channel, { altVerdict: verdict });
        },
        0
      );
    },
    true
  );
})();
