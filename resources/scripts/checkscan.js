// The download list's entries by what they are: [scan, print, mirror], each the index of the first entry
// of its kind for this system, or -1 when the list has none.
(function () {
    var list = document.getElementsByClassName('xiazai')[0];
    var lies = list ? list.getElementsByTagName('li') : [];
    var scan = -1, print = -1, mirror = -1;
    for (var i = 0; i < lies.length; i++) {
        var text = lies[i].innerText;
        if (scan < 0 && text.indexOf('扫描') >= 0 && text.indexOf('%1') >= 0)
            scan = i;
        if (print < 0 && text.indexOf('打印') >= 0 && text.indexOf('%2') >= 0)
            print = i;
        if (mirror < 0 && text.indexOf('电信下载') >= 0)
            mirror = i;
    }
    return [scan, print, mirror];
})();
