/*
 * Turns a table of short Chinese texts into HTML pages and hands them to a sandbox server. Each
 * table entry gives a path, a title and a list of lines, and a helper reads the first character of
 * a line to choose its markup. The markup is made once, when the table is first asked for, and
 * kept until the program ends. Serving walks that same table, so a page added to it is served with
 * no other change.
 */
#include "sandbox/web_pages.h"

#include <utility>

#include "sandbox/city.h"
#include "sandbox/operator_server.h"

namespace sandbox {
namespace {

// A page of the title as its first heading, then `body`'s blocks: "#" before a line makes it a heading of its own,
// "-" an item of a list, "!" a picture by its description; any other line is a paragraph.
WebPage page(std::string path, std::string title, std::initializer_list<const char*> body) {
    // The title goes in twice, as the document's title and as the first heading. It is put in as
    // written, like the body lines below, so the texts must already be valid HTML text.
    std::string html = "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head><meta charset=\"utf-8\">"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" +
                       title + "</title></head>\n<body>\n<h1>" + title + "</h1>\n";
    // Whether a "<ul>" is open at this point. Items carry no mark of where their list starts or
    // ends, so this is worked out from the line before.
    bool inList = false;
    for (std::string_view line : body) {
        const bool item = line.starts_with("-");
        // Differs only where a run of items starts or stops, so neighbouring items share one list.
        // The lines "#x", "-a", "-b", "c" give a heading, "<ul>", two items, "</ul>" and a
        // paragraph.
        if (item != inList) html += item ? "<ul>\n" : "</ul>\n";
        inList = item;
        // substr(1) drops the marker, which is one ASCII byte, so the UTF-8 text after it stays
        // whole. An empty line matches no marker and becomes an empty paragraph. A "!" line
        // changes only the picture's description: the image path is the same for each.
        if (line.starts_with("#")) html += "<h2>" + std::string(line.substr(1)) + "</h2>\n";
        else if (item) html += "<li>" + std::string(line.substr(1)) + "</li>\n";
        else if (line.starts_with("!")) html += "<p><img src=\"/img/qr.png\" alt=\"" + std::string(line.substr(1)) + "\"></p>\n";
        else html += "<p>" + std::string(line) + "</p>\n";
    }
    // A body may end on an item, as the booking notice does; no later line would then close its
    // list.
    if (inList) html += "</ul>\n";
    // The std::string comes first so that each "+" after it joins strings. This closing paragraph
    // is added to each page here and does not belong in the table.
    html += "<p>" + std::string(city::kOperator) + "客服热线 " + city::kHotline + "（" + city::kHotlineHours +
            "）</p>\n</body>\n</html>\n";
    // The title is moved only now, after the markup above has been built from its text.
    return WebPage{std::move(path), std::move(title), std::move(html)};
}

}  // namespace

const std::vector<WebPage>& webPages() {
    // Built on the first call and never changed, so references to the pages stay valid between
    // calls. Mind the commas when editing: neighbouring literals without one join into a single
    // line. The first entry below opens with two literals that make one paragraph, not two.
    static const std::vector<WebPage> pages = {
        page("/s/a.html", "关于白湾乐途通",
             {"乐途通是白湾乐途通自己的手机应用，首页名为“掌上云帆”。绑定您的乐途通卡后，可以随时查询余额和交易记录，"
              "为卡片和手表充值，查找附近的服务网点。",
              "#我们提供的服务",
              "-卡片余额、交易记录与电子钱包充值",
              "-智能手表的乐途通卡、运动记录与闹钟",
              "-惠民休闲年卡、卡片DIY与卡片商城",
              "-医院预约挂号、服务网点与公交换乘查询",
              "本应用由白湾乐途通运营，乐途通卡由白湾乐途通发行。"}),
        page("/s/sr.html", "绿色出行活动规则",
             {"#参与方式",
              "活动期间，使用绑定的乐途通卡乘坐公交并在90分钟内换乘，每次换乘可获得一次抽奖机会。",
              "#奖项设置",
              "-一等奖：2000元现金，每月3名",
              "-二等奖：200元充值券",
              "-三等奖：50元乘车券及白湾风光纪念卡一套",
              "二等奖和三等奖每月名额以当月公布的中奖名单为准。",
              "#兑奖说明",
              "中奖名单于次月5日公布。现金请持中奖卡片到任一服务网点领取；充值券和乘车券在公布后15个工作日内充入中奖卡片，"
              "请到任一服务网点或在应用内写卡领取。"}),
        page("/s/la.html", "授权协议",
             {"在您使用白湾乐途通之前，请仔细阅读本协议。您使用本应用即表示同意本协议的全部条款。",
              "#个人信息",
              "我们仅为提供服务收集必要的信息：手机号码用于登录，卡号用于查询和充值，位置用于查找附近网点。"
              "未经您同意，我们不会向第三方提供您的个人信息。",
              "#账户安全",
              "请妥善保管您的密码，不要将验证码告诉他人。发现账户异常时，请及时修改密码并联系客服。"}),
        page("/s/b.html", "商业合作",
             {"欢迎商户、景区和公共服务机构与白湾乐途通合作，让市民用一张卡畅行全城。",
              "#合作方式",
              "-商户优惠：在应用内发布优惠信息，持卡消费享受折扣",
              "-受理终端：在门店安装乐途通卡受理终端",
              "-联名卡：与我们共同发行定制卡面的联名卡",
              "合作邮箱：support@example.com"}),
        page("/s/sa.html", "扫我下载",
             {"扫描下方二维码，下载白湾乐途通手机应用。", "!白湾乐途通下载二维码",
              "支持手机系统 9.0 及以上版本。"}),
        page("/s/sp.html", "定制卡免责声明",
             {"您上传的照片和图案仅用于制作您订购的定制卡面。",
              "#图案要求",
              "-请勿上传含有他人肖像、商标或受著作权保护的图案，除非您已取得授权",
              "-图案中不得含有违法或不良信息",
              "因图案侵权引起的纠纷由上传者承担。制作完成的定制卡不支持退换，卡面色彩以实物为准。"}),
        page("/s/ss.html", "公交换乘赢大奖",
             {"使用乐途通卡乘坐公交并换乘，就有机会赢取充值奖励。下载白湾乐途通，查查你的中奖情况吧！"}),
        page("/s/sd.html", "绿色出行排行榜",
             {"每天步行和乘坐公交，为城市减少碳排放。下载白湾乐途通，看看你在绿色出行排行榜上的名次！"}),
        page("/s/guide.html", "办卡指南",
             {"#在哪里办卡",
              "全市各服务网点均可办理乐途通卡，在应用首页点击“服务网点”可以查看附近网点和营业时间。",
              "#需要带什么",
              "-普通卡：无需证件，押金20元",
              "-学生卡：学生证和身份证原件",
              "-老年卡：年满60周岁，本人身份证原件",
              "#办卡之后",
              "在“我的卡片”中绑定卡号，即可在手机上查询余额和交易记录。"}),
        page("/s/activity.html", "乐途通年末活动",
             {"活动时间：12月1日至12月31日。",
              "活动期间，每次使用绑定的乐途通卡乘坐地铁或公交，均可获得一张抽奖券；单日乘车满3次，可额外获得一张。",
              "#活动奖品",
              "-惠民休闲年卡一张",
              "-定制卡面乐途通卡一张",
              "-乐途通卡充值10元",
              "奖品将在活动结束后10个工作日内发放。"}),
        page("/s/hosp/agreement.html", "预约挂号服务协议",
             {"本协议是您与白湾乐途通之间关于预约挂号服务的约定。提交预约即表示您已阅读并同意本协议。",
              "#实名预约",
              "预约须使用就诊人本人的真实姓名、身份证号码和手机号码。一位用户最多可添加5位就诊人。",
              "#预约与取号",
              "-当日挂号：可预约当天各科室的号源",
              "-专家预约：可预约次日起7天内的专家号源",
              "-请在就诊当日按预约时段提前30分钟到医院取号",
              "-同一就诊人同一天在同一科室只能预约一个号",
              "#退号与爽约",
              "如不能按时就诊，请在就诊前一日18:00前在应用内退号。7天内累计2次退号或爽约，将被计入黑名单，"
              "90天内不能预约挂号。",
              "#费用",
              "挂号费和诊疗费以医院收取为准，预约服务本身不收取任何费用。"}),
        page("/s/hosp/blacklist.html", "黑名单规则",
             {"为了让号源留给真正需要的患者，预约挂号实行黑名单制度。",
              "-7天内累计2次退号，计入黑名单",
              "-预约后未按时取号视为爽约，7天内累计2次爽约，计入黑名单",
              "计入黑名单的就诊人90天内不能通过本应用预约挂号，期满后自动解除。"}),
        page("/s/leisure/booking-notice.html", "景点预约须知",
             {"持有休闲年卡的乐途通卡，可以在应用内预约休闲年卡套餐中的景点。",
              "-每次预约一个景点的一天，预约次数以套餐规定为准",
              "-预约成功后，可以在预约记录中查看或取消预约",
              "-游览当天请携带办理了休闲年卡的乐途通卡入园",
              "-已过游览日期的预约视为已使用"}),
        page("/s/leisure/my-sets.html", "如何查看我办理的套餐？",
             {"在“个人中心”的“我的订单”中，可以查看休闲年卡订单及其状态。",
              "在“我的卡片”中选择办理了套餐的乐途通卡，可以在卡功能中查看休闲年卡和预约景点。"}),
        page("/s/leisure/score.html", "如何获得积分？",
             {"积分由运营方的活动发放，发放后记入您的账户。",
              "办理休闲年卡套餐时，订单页面会显示可用积分，勾选后即可抵扣部分金额。"}),
        page("/Home/Nav/206", "乐途通卡介绍",
             {"乐途通卡是白湾的城市卡，由白湾乐途通发行，可以乘坐全市公交、地铁和轮渡，也可以在带有乐途通标志的商户消费。",
              "#卡片种类",
              "-普通卡：所有市民均可办理",
              "-学生卡、老年卡：乘车享受优惠",
              "-惠民休闲年卡：一年内多次游览本市景点",
              "#充值方式",
              "可以在服务网点、自助充值机充值，也可以在白湾乐途通应用内在线充值后写卡。"}),
    };
    return pages;
}

// The type is given outright because a path need not tell it: "/Home/Nav/206" has no extension.
// The charset matches the one in each page's head, which the Chinese text needs to be read
// rightly.
void serveWebPages(SealedServer& server) {
    for (const auto& p : webPages()) server.serveFile(p.path, p.html, "text/html; charset=utf-8");
}

}  // namespace sandbox
