// The recommended applications. Each installer comes from the download host; "path" is the address below it.
// The addresses show the host's ways of handing out a file: a plain file, a redirect, an attachment name in
// the query, an unsigned build and a file the host does not have.
var RECOMMENDED_APPS = [
    {id: 1, softId: "Lumen", name: "Lumen 看图", color: "#3b82f6",
     desc: "轻巧的看图工具，打开快、占用少，支持常见图片格式。", size: "0.6 MB",
     path: "/apps/Lumen-setup.exe"},
    {id: 2, softId: "Brisa", name: "Brisa 输入法", color: "#10b981",
     desc: "智能拼音输入，词库随用随学，打字更顺手。", size: "0.6 MB",
     path: "/go/Brisa-setup.exe"},
    {id: 3, softId: "Quillo", name: "Quillo 文档", color: "#f59e0b",
     desc: "打开和编辑文档、表格与演示文稿。", size: "0.6 MB",
     path: "/download?key=7&attname=Quillo-setup.exe"},
    {id: 4, softId: "Tessel", name: "Tessel 压缩", color: "#8b5cf6",
     desc: "解压与压缩常见归档格式，右键即可使用。", size: "0.6 MB",
     path: "/apps/Tessel-setup.exe"},
    {id: 5, softId: "Corrin", name: "Corrin 播放器", color: "#ef4444",
     desc: "本地视频与音乐播放，支持字幕与倍速。", size: "0.6 MB",
     path: "/unsigned/Corrin-setup.exe"},
    {id: 6, softId: "Mirel", name: "Mirel 网盘", color: "#0ea5e9",
     desc: "文件同步与分享，多台设备随时取用。", size: "0.6 MB",
     path: "/missing/Mirel-setup.exe"}
];
