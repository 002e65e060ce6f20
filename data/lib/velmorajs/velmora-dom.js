/*
 * VelmoraJS DOM helpers: page ready, element selection, event delegation, HTML escaping
 * and rate limiting. Plain browser JavaScript, no dependencies; everything lives on the
 * global object `Velmora`. See README.md for each function.
 */
(function (root) {
  'use strict';

  var Velmora = root.Velmora || (root.Velmora = {});

  // Runs fn once the document is parsed; at once (asynchronously) when it already is.
  Velmora.ready = function (fn) {
    if (typeof document === 'undefined' || document.readyState !== 'loading') {
      setTimeout(fn, 0);
    } else {
      document.addEventListener('DOMContentLoaded', function () { fn(); }, { once: true });
    }
  };

  // The first element matching selector below scope (the document by default), or null.
  Velmora.$ = function (selector, scope) {
    return (scope || document).querySelector(selector);
  };

  // Every element matching selector below scope, as a real array.
  Velmora.$$ = function (selector, scope) {
    return Array.prototype.slice.call((scope || document).querySelectorAll(selector));
  };

  // Listens for eventName on target. With a selector, handler runs only for events coming
  // from an element matching it inside target (also for elements added later), and `this`
  // and the second argument are that element. Returns a function that removes the listener.
  Velmora.on = function (target, eventName, selector, handler) {
    if (typeof selector === 'function') {
      handler = selector;
      selector = null;
    }
    var listener = function (event) {
      if (!selector) {
        handler.call(target, event, target);
        return;
      }
      var el = event.target && event.target.closest ? event.target.closest(selector) : null;
      if (el && target.contains(el)) {
        handler.call(el, event, el);
      }
    };
    target.addEventListener(eventName, listener);
    return function () { target.removeEventListener(eventName, listener); };
  };

  var HTML_ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

  // Text made safe to put into HTML, inside elements and quoted attributes alike.
  // null and undefined give the empty text.
  Velmora.escapeHtml = function (value) {
    if (value === null || value === undefined) {
      return '';
    }
    return String(value).replace(/[&<>"']/g, function (c) { return HTML_ESCAPES[c]; });
  };

  // A function that calls fn only after it has not been called for `wait` milliseconds
  // (with the last arguments). The returned function has cancel() and flush().
  Velmora.debounce = function (fn, wait) {
    var timer = null;
    var lastArgs = null;
    var lastThis = null;
    function run() {
      timer = null;
      var args = lastArgs;
      lastArgs = null;
      fn.apply(lastThis, args);
    }
    function debounced() {
      lastArgs = arguments;
      lastThis = this;
      if (timer !== null) {
        clearTimeout(timer);
      }
      timer = setTimeout(run, wait);
    }
    debounced.cancel = function () {
      if (timer !== null) {
        clearTimeout(timer);
      }
      timer = null;
      lastArgs = null;
    };
    debounced.flush = function () {
      if (timer !== null) {
        clearTimeout(timer);
        run();
      }
    };
    return debounced;
  };

  // A function that calls fn at most once every `wait` milliseconds: the first call runs at
  // once, later calls within the interval are folded into one call at its end.
  Velmora.throttle = function (fn, wait) {
    var last = 0;
    var timer = null;
    var pendingArgs = null;
    var pendingThis = null;
    function invoke() {
      last = Date.now();
      timer = null;
      var args = pendingArgs;
      pendingArgs = null;
      fn.apply(pendingThis, args);
    }
    return function () {
      pendingArgs = arguments;
      pendingThis = this;
      var remaining = wait - (Date.now() - last);
      if (remaining <= 0) {
        if (timer !== null) {
          clearTimeout(timer);
        }
        invoke();
      } else if (timer === null) {
        timer = setTimeout(invoke, remaining);
      }
    };
  };
})(typeof window !== 'undefined' ? window : globalThis);
