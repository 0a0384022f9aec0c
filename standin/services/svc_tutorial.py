"""The tutorial site: the printer help pages that the tutorial list ("common.ini") names, over http and https.

  GET /                        index of the pages
  GET /tutorial/<name>.html    one tutorial page (<title> and <h1> carry its title); an unknown name gives 404
"""

import html

from tevrano_services import Response, error_page

PAGES = {
    "offline": ("打印机显示脱机怎么办", [
        "打开“设置 - 蓝牙和其他设备 - 打印机和扫描仪”，选中显示脱机的打印机。",
        "点击“打开队列”，在“打印机”菜单中取消勾选“脱机使用打印机”。",
        "检查打印机电源和数据线；网络打印机请确认与电脑在同一网络。",
        "仍然脱机时，重新启动 Print Spooler 服务后再试。"]),
    "jobs": ("打印任务卡住无法删除怎么办", [
        "在打印队列中选中卡住的任务，点击“取消”。",
        "任务无法取消时，停止 Print Spooler 服务。",
        "删除 C:\\Windows\\System32\\spool\\PRINTERS 文件夹中的全部文件。",
        "重新启动 Print Spooler 服务，再次打印。"]),
    "share": ("如何在局域网中共享打印机", [
        "在连接打印机的电脑上打开打印机属性，切换到“共享”页。",
        "勾选“共享这台打印机”，填写共享名。",
        "在网络和共享中心启用“网络发现”和“文件和打印机共享”。",
        "在其他电脑上通过“添加打印机”找到共享的打印机。"]),
    "driver": ("打印机驱动安装失败怎么办", [
        "确认下载的驱动与打印机型号和系统位数一致。",
        "卸载旧的驱动后重新启动电脑。",
        "以管理员身份运行驱动安装程序。",
        "安装时先不要连接 USB 数据线，按提示再连接。"]),
    "blank": ("打印出来是空白页怎么办", [
        "检查墨盒或硒鼓是否有余量，封条是否撕掉。",
        "打印一张测试页，确认打印机本身能正常出字。",
        "喷墨打印机请运行清洗打印头程序。",
        "测试页正常时，检查文档和打印设置。"]),
    "default": ("如何设置默认打印机", [
        "打开“设置 - 蓝牙和其他设备 - 打印机和扫描仪”。",
        "关闭“让 Windows 管理默认打印机”。",
        "选中要使用的打印机，点击“设为默认值”。"]),
}

STYLE = ("body{font-family:'Microsoft YaHei','WenQuanYi Micro Hei',sans-serif;color:#222;margin:24px 40px;}"
         "h1{font-size:22px;color:#1373E6;border-bottom:1px solid #DBDBDB;padding-bottom:12px;}"
         "li{font-size:15px;line-height:30px;}")


def html_page(title, body):
    text = ("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%s</title><style>%s</style></head>"
            "<body>%s</body></html>" % (html.escape(title), STYLE, body))
    return Response.text(text, 200, "text/html; charset=utf-8")


def register(server):
    for svc in (server.add_service("tutorial", "127.0.0.40", 8080),
                server.add_service("tutorials", "127.0.0.40", 8443, "https")):
        svc.route(["GET"], "/", index)
        svc.route(["GET"], "/tutorial/([a-z]+)\\.html", tutorial)


def index(req):
    links = "".join("<li><a href=\"/tutorial/%s.html\">%s</a></li>" % (name, html.escape(title))
                    for name, (title, _) in PAGES.items())
    return html_page("打印机常见问题", "<h1>打印机常见问题</h1><ul>%s</ul>" % links)


def tutorial(req):
    page = PAGES.get(req.match.group(1))
    if page is None:
        return error_page(404)
    title, steps = page
    items = "".join("<li>%s</li>" % html.escape(step) for step in steps)
    return html_page(title, "<h1>%s</h1><ol>%s</ol>" % (html.escape(title), items))
