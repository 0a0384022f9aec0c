"""The documentation site: the add-printer tutorial, one article per Windows version, over https.

  GET /web/                          the documentation app: it reads the article from the address fragment
                                     ("#/<project>/<article>"), fetches it and shows its steps with pictures
  GET /web/api/page/<project>/<id>   one article as JSON {"title", "steps": [{"text", "image"}]}; unknown: 404
  GET /web/images/<id>-<n>.svg       the picture of step n of an article
"""

import html
import json

from tevrano_services import Response, error_page

ARTICLES = {
    ("653", "3511"): ("Windows 7 添加打印机教程", "#1E5AA8", [
        "点击“开始”菜单，打开“设备和打印机”。",
        "点击窗口上方的“添加打印机”。",
        "选择“添加本地打印机”，使用现有的端口 USB001。",
        "在厂商和型号列表中选中打印机，按提示完成添加。"]),
    ("654", "3510"): ("Windows 10 添加打印机教程", "#0078D7", [
        "打开“设置 - 设备 - 打印机和扫描仪”。",
        "点击“添加打印机或扫描仪”，等待搜索完成。",
        "未列出时点击“我需要的打印机不在列表中”。",
        "选择“通过手动设置添加本地打印机”，选中驱动后完成添加。"]),
    ("655", "3512"): ("Windows 11 添加打印机教程", "#005FB8", [
        "打开“设置 - 蓝牙和其他设备 - 打印机和扫描仪”。",
        "点击“添加设备”，等待列表出现打印机。",
        "未列出时点击“手动添加”。",
        "选择“通过手动设置添加本地打印机”，选中驱动后完成添加。"]),
}

APP = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>文档中心</title><style>
body{font-family:'Microsoft YaHei','WenQuanYi Micro Hei',sans-serif;color:#222;margin:16px 24px;}
h1{font-size:20px;color:#1373E6;border-bottom:1px solid #DBDBDB;padding-bottom:10px;}
li{font-size:14px;line-height:26px;margin-bottom:12px;} img{display:block;width:420px;margin-top:6px;}
</style></head><body><div id="doc">正在加载...</div><script>
function esc(t){var d=document.createElement('div');d.textContent=t;return d.innerHTML;}
function show(){
  var m=location.hash.match(/^#\\/(\\d+)\\/(\\d+)$/), doc=document.getElementById('doc');
  if(!m){document.title='文档不存在';doc.innerHTML='<h1>文档不存在</h1>';return;}
  fetch('/web/api/page/'+m[1]+'/'+m[2]).then(function(r){if(!r.ok)throw r.status;return r.json();}).then(function(a){
    var items=a.steps.map(function(s){return '<li>'+esc(s.text)+'<img src="'+s.image+'" alt=""></li>';}).join('');
    doc.innerHTML='<h1>'+esc(a.title)+'</h1><ol>'+items+'</ol>';
    document.title=a.title;
  }).catch(function(){document.title='文档不存在';doc.innerHTML='<h1>文档不存在</h1>';});
}
window.addEventListener('hashchange',show);show();
</script></body></html>"""


def picture(article_id, n, colour, text):
    """A settings window with the step's caption, in the Windows version's colour."""
    caption = html.escape(text)
    svg = ('<svg xmlns="http://www.w3.org/2000/svg" width="420" height="180" viewBox="0 0 420 180">'
           '<rect x="1" y="1" width="418" height="178" rx="6" fill="#F5F7FA" stroke="#C9D3E0"/>'
           '<rect x="1" y="1" width="418" height="28" rx="6" fill="%s"/>'
           '<text x="14" y="20" font-size="13" fill="#FFFFFF" font-family="WenQuanYi Micro Hei">步骤 %d</text>'
           '<rect x="24" y="48" width="120" height="110" rx="4" fill="#FFFFFF" stroke="#DDE4EE"/>'
           '<rect x="36" y="62" width="96" height="10" rx="3" fill="#DDE4EE"/>'
           '<rect x="36" y="82" width="80" height="10" rx="3" fill="%s"/>'
           '<rect x="36" y="102" width="96" height="10" rx="3" fill="#DDE4EE"/>'
           '<foreignObject x="160" y="48" width="240" height="110"><div xmlns="http://www.w3.org/1999/xhtml" '
           'style="font:14px WenQuanYi Micro Hei,sans-serif;color:#333">%s</div></foreignObject>'
           '</svg>') % (colour, n, colour, caption)
    return Response.text(svg, 200, "image/svg+xml; charset=utf-8")


def register(server):
    svc = server.add_service("docs", "127.0.0.41", 8443, "https")

    def app(req):
        return Response.text(APP, 200, "text/html; charset=utf-8")

    def page(req):
        key = (req.match.group(1), req.match.group(2))
        if key not in ARTICLES:
            return error_page(404)
        title, _, steps = ARTICLES[key]
        items = [{"text": t, "image": "/web/images/%s-%d.svg" % (key[1], i + 1)} for i, t in enumerate(steps)]
        return Response.json({"title": title, "steps": items})

    def image(req):
        article_id, n = req.match.group(1), int(req.match.group(2))
        for (_, aid), (_, colour, steps) in ARTICLES.items():
            if aid == article_id and 1 <= n <= len(steps):
                return picture(aid, n, colour, steps[n - 1])
        return error_page(404)

    svc.route(["GET"], "/web/?", app)
    svc.route(["GET"], "/web/api/page/(\\d+)/(\\d+)", page)
    svc.route(["GET"], "/web/images/(\\d+)-(\\d+)\\.svg", image)
