function getUrls(contents) {
    console.log('contents length:' + contents.length);
    var urlList = [];
    for (var i = 0; i < contents.length; i++) {
        if (contents[i].width != '60%')
            continue;
        var link = contents[i].getElementsByTagName('a')[0];
        if (link) {
            console.log(link);
            urlList.push([link.text.trim(), link.getAttribute('href')]);
        }
    }
    return urlList;
}
getUrls(document.getElementsByTagName('table')[1].getElementsByTagName('td'));
