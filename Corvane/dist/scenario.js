// Scenario mode, for tests: "?scenario=<name>" makes the page drive the program through one case and report on
// its console (which the program's standard error shows) every message it gets, as "scenario got <text>",
// and "scenario done" at the end.
var Scenario = {
    name: "",
    finished: false,

    report: function (text) {
        Bridge.log("scenario " + text);
    },

    done: function () {
        if (this.finished)
            return;
        this.finished = true;
        this.report("done");
    },

    // Runs after the page's first commands; true when the page is not to ask for its own window size.
    run: function (name, exported) {
        this.name = name;
        Bridge.onMessage(function (message, text) {
            Scenario.report("got " + text);
        });
        var step = this.steps[name];
        if (!step) {
            this.report("unknown " + name);
            return false;
        }
        return step(exported) === true;
    },

    // Calls back once a message of that command arrives whose param passes the test.
    waitFor: function (cmd, test, callback) {
        var waiting = true;
        Bridge.onMessage(function (message) {
            if (waiting && message.cmd === cmd && (!test || test(message.param))) {
                waiting = false;
                callback(message.param);
            }
        });
    },

    steps: {
        // Never asks for a window size: the window stays hidden.
        nosize: function () {
            return true;
        },

        // Every command of the bridge once, the mouse events, and a status text full of quotes.
        bridge: function (exported) {
            Scenario.report("screen " + exported.screen_width + "x" + exported.screen_height);
            var tricky = Bridge.host + "/missing/it's \"quoted\" \\ back\\slash\u2028line</script>-setup.exe";
            Scenario.waitFor(18, function (param) { return param.id === 77 && param.status === 1; }, function (param) {
                Scenario.report(param.msg === "开始下载:" + tricky ? "literal ok" : "literal bad " + param.msg);
            });
            Scenario.waitFor(18, function (param) { return param.id === 77 && param.status === 5; }, function () {
                Scenario.waitFor(29, null, function () {
                    Scenario.done();
                });
                Bridge.send(29);
            });
            Bridge.sendText('{"cmd": "29"}');
            Bridge.send(16, {url: Bridge.host + "/home/Lumen"});
            Bridge.send(16, {url: "file:///etc/passwd"});
            Bridge.send(16, {url: "javascript:alert(1)"});
            Bridge.send(99);
            Bridge.send(48);
            Bridge.send(21, JSON.stringify({isNewPress: true, x: 5, y: 5}));
            win_mouse_event(JSON.stringify({type: 4, x: 1, y: 1}));
            Bridge.send(42, {id: 77, url: tricky, soft_id: "Tricky"});
        },

        // Messages that are not commands the program knows how to read; the program must stay and answer.
        malformed: function (exported) {
            var deep = new Array(5001).join("[") + new Array(5001).join("]");
            [
                "[1, 2]", "not json", "{}", '{"cmd": "abc"}', '{"cmd": [1]}', '{"cmd": {"a": 1}}', '{"cmd": 1e40}',
                '{"cmd": 20, "param": 5}', '{"cmd": 20, "param": "[1]"}', '{"cmd": 20, "param": {"width": 9}}',
                '{"cmd": 20, "param": "{\\"width\\": \\"x\\", \\"height\\": 3}"}', '{"cmd": 21, "param": [1]}',
                '{"cmd": 16, "param": "http://127.0.0.1/"}', '{"cmd": 16, "param": {"url": 5}}',
                '{"cmd": 16, "param": {"url": ["http://127.0.0.1/"]}}', '{"cmd": 42, "param": [1]}',
                '{"cmd": 42, "param": "x"}', '{"cmd": 42, "param": {"id": "abc", "url": 1}}',
                '{"cmd": 42, "param": {"id": [1], "url": {}, "soft_id": []}}', deep, '{"cmd": ' + deep + '}',
                '{"cmd": 29 /* a comment */ }', '{"cmd": 3'
            ].forEach(function (text) {
                Bridge.sendText(text);
            });
            ["[]", "not json", '{"type": "x"}', '{"type": [1], "x": {}}'].forEach(function (text) {
                win_mouse_event(text);
            });
            window.setTimeout(function () {
                Scenario.waitFor(1, null, function () {
                    Scenario.done();
                });
                Bridge.send(1);
            }, 500);
        },

        // Installs the applications listed in "install" (soft ids joined by commas), one after another.
        install: function (exported) {
            var wanted = (Bridge.params.install || "").split(",").filter(function (id) { return id; });
            var open = {};
            wanted.forEach(function (softId) {
                RECOMMENDED_APPS.forEach(function (app) {
                    if (app.softId === softId) {
                        open[app.id] = true;
                        Page.install(app);
                    }
                });
            });
            Bridge.onMessage(function (message) {
                if (message.cmd !== 18 || !open[message.param.id])
                    return;
                if (message.param.status === 4 || message.param.status === 5) {
                    delete open[message.param.id];
                    if (Object.keys(open).length === 0)
                        Scenario.done();
                }
            });
        },

        // Installs the applications listed in "install" unless their cards already show a status once the program
        // has answered the page's first command: the program gives a page that starts the statuses of its tasks
        // before that answer, so a page loaded again while they run asks for nothing. Reports each card then, as
        // "start card <id>: <classes>, <button> <enabled|disabled>, <state>, <bar>, <state's title>".
        // With "retry", asks once more for those of them whose install this page asked for and that failed, with their
        // button, and reports the card then as "retried card <id>: ...".
        // With "reloadAt" (status numbers), reloads itself once every card listed in "held" (all of them without it)
        // shows one of them, and only once in the page's session. With "again", just before that reload it clicks
        // that card's button again and asks for it once more itself, as a page that raced its own button would, and
        // reports the card as "again card <id>: ...".
        resume: function (exported) {
            var wanted = (Bridge.params.install || "").split(",");
            var retry = (Bridge.params.retry || "").split(",");
            var reloadAt = (Bridge.params.reloadAt || "").split(",").filter(function (n) { return n; }).map(Number);
            var held = Bridge.params.held ? Bridge.params.held.split(",") : wanted;
            var reloaded = !!sessionStorage.getItem("reloaded");
            var asked = {};
            var latest = {};
            var apps = RECOMMENDED_APPS.filter(function (app) { return wanted.indexOf(app.softId) >= 0; });
            var describe = function (app) {
                var card = Page.cards[app.id];
                var button = card.querySelector(".install");
                var state = card.querySelector(".state");
                return (card.className.replace(/^card ?/, "") || "-") + ", " + button.textContent + " " +
                    (button.disabled ? "disabled" : "enabled") + ", " + (state.textContent || "-") + ", " +
                    (card.querySelector(".fill").style.width || "-") + ", " + (state.title || "-");
            };
            var reload = function () {
                sessionStorage.setItem("reloaded", "1");
                Scenario.report("reloading");
                location.reload();
            };
            var whenHeld = function () {
                if (!reloadAt.length || reloaded)
                    return;
                var all = apps.every(function (app) {
                    return held.indexOf(app.softId) < 0 || reloadAt.indexOf(latest[app.id]) >= 0;
                });
                if (!all)
                    return;
                reloaded = true;
                var again = RECOMMENDED_APPS.filter(function (app) { return app.softId === Bridge.params.again; })[0];
                if (!again) {
                    reload();
                    return;
                }
                Page.cards[again.id].querySelector(".install").click();
                Bridge.send(42, {id: again.id, url: Page.appUrl(again), soft_id: again.softId});
                Scenario.report("again card " + again.id + ": " + describe(again));
                // The program takes the page's commands in order: once it answers this one, it has the request.
                Scenario.waitFor(29, null, reload);
                Bridge.send(29);
            };
            Bridge.onMessage(function (message) {
                if (message.cmd !== 18)
                    return;
                var status = message.param;
                latest[status.id] = status.status;
                apps.forEach(function (app) {
                    if (app.id === status.id && status.status === 5 && asked[app.id] && retry.indexOf(app.softId) >= 0) {
                        delete asked[app.id];
                        Page.cards[app.id].querySelector(".install").click();
                        Scenario.report("retried card " + app.id + ": " + describe(app));
                    }
                });
                whenHeld();
            });
            Scenario.waitFor(1, null, function () {
                apps.forEach(function (app) {
                    Scenario.report("start card " + app.id + ": " + describe(app));
                    if (!Page.cards[app.id].querySelector(".state").textContent) {
                        asked[app.id] = true;
                        Page.install(app);
                    }
                });
            });
        },

        // Asks to close, twice.
        close: function (exported) {
            window.setTimeout(function () {
                Bridge.send(35);
                Bridge.send(35);
            }, 300);
        },

        // Leaves for a page of another origin, which then talks to the bridge itself.
        foreign: function (exported) {
            window.setTimeout(function () {
                window.location.href = Bridge.host + "/foreign.html";
            }, 300);
        },

        // Installs the first application and leaves for a page of another origin as soon as its first status
        // arrives; the rest of its statuses must not follow there.
        leave: function (exported) {
            var app = RECOMMENDED_APPS[0];
            Scenario.waitFor(18, function (param) { return param.id === app.id; }, function () {
                Scenario.report("leaving");
                window.location.href = Bridge.host + "/foreign.html";
            });
            Page.install(app);
        },

        // Sizes no window can have, a message over the bound and a long one under it; the window takes the
        // screen and the program goes on answering.
        limits: function (exported) {
            Scenario.report("screen " + exported.screen_width + "x" + exported.screen_height);
            Bridge.send(20, '{"width": 1e300, "height": 1e300}');
            Bridge.send(20, '{"width": -1e300, "height": 500}');
            Bridge.send(20, '{"width": 400, "height": -5}');
            Bridge.sendText('{"cmd": 29, "pad": "' + new Array(1500001).join("x") + '"}');
            Bridge.sendText('{"cmd": 99, "pad": "' + new Array(900001).join("y") + '"}');
            // The page's own version request is answered first, then this one.
            Scenario.waitFor(29, null, function () {
                Scenario.waitFor(29, null, function () {
                    Scenario.done();
                });
            });
            Bridge.send(29);
            return true; // the size above is the only one asked for
        },

        // An address that holds lone surrogate halves and placeholders comes back in the status text as it is.
        texts: function (exported) {
            var url = Bridge.host + "/a\ud800b\udc00c\ud83d\ude00d\udbff\u0041-%1%2-setup.exe";
            var codes = function (text) {
                return Array.prototype.map.call(text, function (c) { return c.charCodeAt(0).toString(16); }).join(" ");
            };
            Scenario.waitFor(18, function (param) { return param.id === 78 && param.status === 1; }, function (param) {
                var expected = "开始下载:" + url;
                Scenario.report(param.msg === expected ? "texts ok" : "texts bad " + codes(param.msg));
                Scenario.done();
            });
            Bridge.send(42, {id: 78, url: url, soft_id: "Texts"});
        }
    }
};
