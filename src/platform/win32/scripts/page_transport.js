// The page's transport on WebView2, an expression put in the page scripts' transport slot. The
// engine runs the page scripts in the page's own world, with the native channel `chrome.webview`
// beside them; the program listens only to the top document's channel. There is no world out of the
// page's reach to name the document, so the page side names it.
(function () {
  'use strict';
  var channel = window.chrome && window.chrome.webview;
  if (!channel) {
    return null;
  }
  // What the page's own scripts may later replace is taken now, before they run.
  var postMessage = channel.postMessage;
  var addListener = channel.addEventListener;

  return {
    namesDocument: true,
    send: function (text) {
      postMessage.call(channel, text);
    },
    // The engine hands over each message as the JSON value it was posted as.
    listen: function (receive) {
      addListener.call(channel, 'message', function (event) {
        receive(event.data);
      });
    },
  };
})()
