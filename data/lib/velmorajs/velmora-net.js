/*
 * VelmoraJS forms and requests: form serialisation and JSON over fetch with clear errors
 * and time limits. Plain browser JavaScript; adds to the global object `Velmora`.
 * See README.md for each function.
 */
(function (root) {
  'use strict';

  var Velmora = root.Velmora || (root.Velmora = {});

  // The successful controls of a form as an object: name -> value, or name -> array of
  // values when a name occurs more than once or the control is a multiple select. Disabled
  // controls, controls without a name, buttons, files and unchecked boxes are left out,
  // as a browser leaves them out of a submission.
  Velmora.serializeForm = function (form) {
    var result = {};
    function put(name, value, forceArray) {
      if (Object.prototype.hasOwnProperty.call(result, name)) {
        if (!Array.isArray(result[name])) {
          result[name] = [result[name]];
        }
        result[name].push(value);
      } else {
        result[name] = forceArray ? [value] : value;
      }
    }
    Array.prototype.forEach.call(form.elements, function (el) {
      if (!el.name || el.disabled) {
        return;
      }
      var type = (el.type || '').toLowerCase();
      if (type === 'submit' || type === 'button' || type === 'reset' || type === 'image' ||
          type === 'file') {
        return;
      }
      if ((type === 'checkbox' || type === 'radio') && !el.checked) {
        return;
      }
      if (type === 'select-multiple') {
        Array.prototype.forEach.call(el.options, function (option) {
          if (option.selected) {
            put(el.name, option.value, true);
          }
        });
        return;
      }
      put(el.name, el.value, false);
    });
    return result;
  };

  // The same controls as a query string ("a=1&b=x%20y"), ready for a URL or a form body.
  Velmora.formToQuery = function (form) {
    var params = new URLSearchParams();
    var data = Velmora.serializeForm(form);
    Object.keys(data).forEach(function (name) {
      [].concat(data[name]).forEach(function (value) { params.append(name, value); });
    });
    return params.toString();
  };

  // The error a failed request rejects with: message, status (0 when no answer came),
  // url, and body (the answer's text, when there was one).
  function RequestError(message, url, status, body) {
    var error = new Error(message);
    error.name = 'RequestError';
    error.url = url;
    error.status = status;
    error.body = body;
    return error;
  }

  // Fetches url and resolves with the parsed JSON answer (null for an empty answer).
  // Rejects with a RequestError when the server cannot be reached, answers with a status
  // outside 200-299, sends text that is not JSON, or takes longer than options.timeout
  // milliseconds (default 30000; 0 means no limit). Other options go to fetch as they are.
  Velmora.fetchJSON = function (url, options) {
    options = Object.assign({}, options);
    var timeout = options.timeout === undefined ? 30000 : options.timeout;
    delete options.timeout;
    options.headers = Object.assign({ 'Accept': 'application/json' }, options.headers);

    var controller = typeof AbortController !== 'undefined' ? new AbortController() : null;
    var timer = null;
    var expired = false;
    if (controller) {
      if (options.signal) {
        options.signal.addEventListener('abort', function () { controller.abort(); });
      }
      options.signal = controller.signal;
      if (timeout > 0) {
        timer = setTimeout(function () {
          expired = true;
          controller.abort();
        }, timeout);
      }
    }
    return fetch(url, options).then(function (response) {
      return response.text().then(function (text) {
        if (!response.ok) {
          throw RequestError('Request failed with status ' + response.status +
                             (response.statusText ? ' ' + response.statusText : ''),
                             url, response.status, text);
        }
        if (text.trim() === '') {
          return null;
        }
        try {
          return JSON.parse(text);
        } catch (e) {
          throw RequestError('The answer is not valid JSON: ' + e.message, url, response.status, text);
        }
      });
    }, function (e) {
      if (expired) {
        throw RequestError('No answer within ' + timeout + ' ms', url, 0, undefined);
      }
      throw RequestError('The request could not be sent: ' + (e && e.message ? e.message : e),
                         url, 0, undefined);
    }).finally(function () {
      if (timer !== null) {
        clearTimeout(timer);
      }
    });
  };

  // Sends data as a JSON body (method POST unless options.method says otherwise) and
  // resolves like fetchJSON.
  Velmora.postJSON = function (url, data, options) {
    options = Object.assign({ method: 'POST' }, options);
    options.headers = Object.assign({ 'Content-Type': 'application/json' }, options.headers);
    options.body = JSON.stringify(data);
    return Velmora.fetchJSON(url, options);
  };
})(typeof window !== 'undefined' ? window : globalThis);
