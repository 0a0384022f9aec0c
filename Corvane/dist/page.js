// The page of recommended applications: one card per application with its install button, the user's data
// from the program, and the window's size, asked for once the page is ready.
var Page = {
    width: 1000,
    height: 600,
    cards: {},

    appUrl: function (app) {
        return Bridge.host + app.path;
    },

    render: function () {
        var list = document.getElementById("apps");
        RECOMMENDED_APPS.forEach(function (app) {
            var card = document.createElement("div");
            card.className = "card";
            card.id = "app-" + app.id;
            card.innerHTML =
                '<div class="icon"></div>' +
                '<div class="body">' +
                '  <div class="name"></div>' +
                '  <div class="desc"></div>' +
                '  <div class="meta"><span class="size"></span><a class="home" href="#">官网</a></div>' +
                '  <div class="bar"><div class="fill"></div></div>' +
                '  <div class="state"></div>' +
                '</div>' +
                '<button class="install">安装</button>';
            card.querySelector(".icon").style.background = app.color;
            card.querySelector(".icon").textContent = app.softId.charAt(0);
            card.querySelector(".name").textContent = app.name;
            card.querySelector(".desc").textContent = app.desc;
            card.querySelector(".size").textContent = app.size;
            card.querySelector(".install").addEventListener("click", function () {
                Page.install(app);
            });
            card.querySelector(".home").addEventListener("click", function (e) {
                e.preventDefault();
                Bridge.send(16, {url: Bridge.host + "/home/" + app.softId});
            });
            list.appendChild(card);
            Page.cards[app.id] = card;
        });
        document.getElementById("btnClose").addEventListener("click", function () {
            Bridge.send(35);
        });
        document.getElementById("btnCancel").addEventListener("click", function () {
            Bridge.send(48);
        });
    },

    // The card waits for the program as a task waiting for its turn does, until the program's first status.
    install: function (app) {
        Page.showStatus({id: app.id, status: 6, progress: 0, msg: ""});
        Bridge.send(42, {id: app.id, url: Page.appUrl(app), soft_id: app.softId});
    },

    // Command 18: one status of an install task. A page loaded while the task runs gets only its latest one
    // (after the outcome of the task before it, if any), so each status of a running task shows the whole card
    // but for the button's text, which the last outcome set.
    showStatus: function (status) {
        var card = Page.cards[status.id];
        if (!card)
            return;
        var state = card.querySelector(".state");
        var button = card.querySelector(".install");
        var fill = card.querySelector(".fill");
        if ((status.status >= 1 && status.status <= 3) || status.status === 6) {
            card.classList.remove("failed", "done");
            card.classList.add("busy");
            state.title = "";
            button.disabled = true;
        }
        switch (status.status) {
        case 6:
            // Waiting for its turn: three install at a time.
            fill.style.width = "0%";
            state.textContent = "准备下载…";
            break;
        case 1:
            fill.style.width = Math.round(status.progress) + "%";
            state.textContent = status.progress > 0 ? "下载中 " + Math.round(status.progress) + "%" : "开始下载…";
            break;
        case 2:
            fill.style.width = "100%";
            state.textContent = "下载完成，等待安装";
            break;
        case 3:
            fill.style.width = "100%";
            state.textContent = "安装中…";
            break;
        case 4:
            card.classList.remove("busy");
            card.classList.add("done");
            state.textContent = "已安装";
            button.disabled = false;
            button.textContent = "打开";
            break;
        case 5:
            card.classList.remove("busy");
            card.classList.add("failed");
            state.textContent = "安装失败";
            state.title = status.msg;
            button.disabled = false;
            button.textContent = "重试";
            break;
        }
    },

    showUser: function (message) {
        var identity = document.getElementById("identity");
        if (message.cmd === 1) {
            Page.source = message.param.source;
            Page.product = message.param.soft_id;
        } else if (message.cmd === 2) {
            Page.guid = message.param.data;
        }
        identity.textContent = "产品 " + (Page.product || "—") + " · 渠道 " + (Page.source || "默认") +
            " · 用户 " + (Page.guid || "未登录");
    },

    // The window takes the page's size once the page is ready; a small screen gets a smaller window.
    askSize: function (exported) {
        exported.js_set_screen_size.connect(function (width, height) {
            var w = width > 0 ? Math.min(Page.width, width - 40) : Page.width;
            var h = height > 0 ? Math.min(Page.height, height - 40) : Page.height;
            Bridge.send(20, JSON.stringify({width: w, height: h}));
        });
        exported.win_screen_size();
    },

    // Dragging the title bar: the program moves the window from the mouse script's events; the page also
    // reports the drag itself.
    watchDrag: function () {
        var dragging = false;
        var bar = document.getElementById("titlebar");
        bar.addEventListener("mousedown", function (e) {
            dragging = true;
            Bridge.send(21, JSON.stringify({isNewPress: true, x: e.screenX, y: e.screenY}));
        });
        document.addEventListener("mousemove", function (e) {
            if (dragging)
                Bridge.send(21, JSON.stringify({isNewPress: false, x: e.screenX, y: e.screenY}));
        });
        document.addEventListener("mouseup", function () {
            dragging = false;
        });
    }
};

Bridge.onMessage(function (message) {
    if (message.cmd === 18)
        Page.showStatus(message.param);
    else if (message.cmd === 1 || message.cmd === 2)
        Page.showUser(message);
    else if (message.cmd === 29)
        document.getElementById("version").textContent = message.param.version ? "v" + message.param.version : "";
});

document.addEventListener("DOMContentLoaded", function () {
    Page.render();
    Page.watchDrag();
    Bridge.whenReady(function (exported) {
        Bridge.send(1);
        Bridge.send(2);
        Bridge.send(29);
        var scenario = Bridge.params.scenario;
        if (scenario && Scenario.run(scenario, exported))
            return;
        Page.askSize(exported);
    });
});
