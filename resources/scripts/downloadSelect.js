function clickDownload(index) {
    var lies = document.getElementsByClassName('xiazai')[0].getElementsByTagName('li');
    var dst = lies[0];
    if (index < lies.length)
        dst = lies[index];
    dst.getElementsByTagName('a')[0].click();
}
clickDownload(%1);
