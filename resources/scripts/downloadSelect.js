// Clicks the link of entry index of the download list; false when there is no such entry or link.
function clickDownload(index) {
    var list = document.getElementsByClassName('xiazai')[0];
    var lies = list ? list.getElementsByTagName('li') : [];
    if (index < 0 || index >= lies.length)
        return false;
    var link = lies[index].getElementsByTagName('a')[0];
    if (!link)
        return false;
    link.click();
    return true;
}
clickDownload(%1);
