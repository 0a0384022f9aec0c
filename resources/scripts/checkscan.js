(function () {
    var lies = document.getElementsByClassName('xiazai')[0].getElementsByTagName('li');
    var found = [];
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
    if (scan >= 0)
        found.push(scan);
    if (print >= 0)
        found.push(print);
    if (mirror >= 0)
        found.push(mirror);
    return found;
})();
