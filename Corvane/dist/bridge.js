// The page's side of the bridge to Vistrel: the exported object "qtExportFunc" over the web channel, commands
// sent as JSON text, and messages that arrive through the global onMessage.
var Bridge = {
    exported: null,
    handlers: [],
    readyCallbacks: [],
    params: {},
    host: "http://127.0.0.31:8080",

    // Sends {"cmd": cmd, "param": param}; param is left out when undefined.
    send: function (cmd, param) {
        var message = {cmd: cmd};
        if (param !== undefined)
            message.param = param;
        this.sendText(JSON.stringify(message));
    },
    // Sends a text as it stands (the scenarios also send text that is not a command).
    sendText: function (text) {
        if (this.exported)
            this.exported.win_message(text);
    },
    onMessage: function (handler) {
        this.handlers.push(handler);
    },
    whenReady: function (callback) {
        if (this.exported)
            callback(this.exported);
        else
            this.readyCallbacks.push(callback);
    },
    log: function (text) {
        console.log(text);
    }
};

(function () {
    var query = window.location.search.replace(/^\?/, "");
    query.split("&").forEach(function (item) {
        if (!item)
            return;
        var at = item.indexOf("=");
        var name = decodeURIComponent(at < 0 ? item : item.substring(0, at));
        Bridge.params[name] = at < 0 ? "" : decodeURIComponent(item.substring(at + 1));
    });
    if (Bridge.params.host)
        Bridge.host = Bridge.params.host.replace(/\/+$/, "");
})();

// Vistrel calls this with the JSON text of one message.
function onMessage(text) {
    var message;
    try {
        message = JSON.parse(text);
    } catch (e) {
        Bridge.log("page: message is not JSON: " + text);
        return;
    }
    Bridge.handlers.forEach(function (handler) {
        handler(message, text);
    });
}

// The mouse script that Vistrel injects calls this for every press, release and move.
function win_mouse_event(text) {
    if (Bridge.exported)
        Bridge.exported.win_mouse_event(text);
}

document.addEventListener("DOMContentLoaded", function () {
    if (typeof qt === "undefined" || !qt.webChannelTransport) {
        Bridge.log("page: no bridge to the program");
        return;
    }
    new QWebChannel(qt.webChannelTransport, function (channel) {
        Bridge.exported = channel.objects.qtExportFunc;
        var callbacks = Bridge.readyCallbacks;
        Bridge.readyCallbacks = [];
        callbacks.forEach(function (callback) {
            callback(Bridge.exported);
        });
    });
});
