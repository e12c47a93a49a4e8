/*
 * Takes the "base.cfg" answer out of the operator's fixtures, fills in parts of its "msg" object
 * and registers the result on the server. The changes are made once, before the registration, so
 * each request gets the same body.
 */
#include "sandbox/server_configuration.h"

#include "sandbox/city.h"
#include "sandbox/host/http_host.h"

namespace sandbox {

pf::Result<void> serveConfiguration(SealedServer& server, const std::string& operatorFixtures, bool offersUpdate) {
    auto fixtures = detail::readJsonFolder(operatorFixtures);
    if (!fixtures) return fixtures.error();
    for (auto& [method, body] : *fixtures) {
        if (method != "base.cfg") continue;
        auto msg = body.find("msg");
        // Checked before anything is written into "msg" or registered, so a failure here leaves
        // the server as it was.
        if (msg == body.end() || !msg->is_object()) return pf::makeError("base.cfg.json has no \"msg\" object");
        (*msg)["mchRegionLst"] = city::merchantRegionList();
        if (offersUpdate) {
            (*msg)["versCode"] = kOfferedBuild;
            // A release's whole change log: longer than an alert's room on the handset's screen.
            (*msg)["appChangeLog"] =
                "1. 新增手表充值\n2. 首页服务按钮图标更清晰\n3. 我的卡片支持左右滑动切换\n4. 卡片余额查询更快\n"
                "5. 交易记录可按月查看\n6. 电子钱包充值支持更多银行\n7. 充值订单显示支付方式\n8. 休闲年卡支持在线续费\n"
                "9. 年卡订单可修改邮寄地址\n10. 预约挂号新增专家排班\n11. 就诊人信息支持修改手机号\n12. 挂号记录可查看取消原因\n"
                "13. 网点查询支持按距离排序\n14. 网点详情显示营业时间\n15. 公交线路查询更准确\n16. 绿色出行新增抽奖活动\n"
                "17. 积分兑换优惠券\n18. 消息中心支持全部已读\n19. 个人中心头像可重新裁剪\n20. 卡片DIY新增背景与画笔\n"
                "21. DIY订单可查看设计图\n22. 手环步数同步更稳定\n23. 手环睡眠数据按日显示\n24. 手环固件升级更可靠\n"
                "25. 闹钟设置支持多天重复\n26. 久坐提醒时间可自定义\n27. 意见反馈可附图片\n28. 登录页支持显示密码\n"
                "29. 优化弱网下的加载速度\n30. 修复已知问题";
        }
        // The handler owns the body, since the map it came from goes when this function returns.
        // Each request copies it into its reply, so the kept one stays whole for the next.
        server.on("base.cfg", [body = std::move(body)](const Received&) {
            Reply reply;
            reply.body = body;
            return reply;
        });
        return {};
    }
    return pf::makeError("no base.cfg.json in " + operatorFixtures);
}

}  // namespace sandbox
