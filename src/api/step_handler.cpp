#include "api/step_handler.hpp"

#include <nlohmann/json.hpp>

#include "api/step_decode.hpp"
#include "api/step_script.hpp"
#include "boundary/errmsg.hpp"
#include "boundary/param_log.hpp"
#include "boundary/request_boundary.hpp"
#include "core/logging.hpp"
#include "core/reply_codes.hpp"
#include "core/setting.hpp"
#include "http/envelope.hpp"

using boundary::Handle;
using boundary::MaskSecrets;
using boundary::Request;
using boundary::StepFailed;
using boundary::geterrmsg;

namespace api {

namespace {

// returnmap asks for the step list unless it is absent, null or the empty text.
bool WantsStepList(const StepJson& common) {
    auto it = common.find("returnmap");
    if (it == common.end() || it->is_null()) return false;
    return !(it->is_string() && it->get_ref<const std::string&>().empty());
}

}  // namespace

void ExecDataByConfig(http::Context& c) {
    Handle(
        c,
        [&](Request& rq) {
            // A body that does not decode is still logged before it is answered.
            // Its document and the copy that the log line masks.
            DecodedScript decoded = DecodeStepScript(boundary::ReadBudgetedBody(c, 2));
            StepJson& script = decoded.script;
            const std::string& decodeError = decoded.error;
            auto member = [&](const char* key) {
                // Values under a secret name never reach the log.
                return script.is_object() && script.contains(key) ? MaskSecrets(script[key]) : StepJson();
            };
            logging::Info("ExecDataByConfig ", c.ValuesText(), c.RemoteAddr(), member("common"), member("data"));
            if (!decodeError.empty()) rq.Fail("", decodeError);

            StepJson common = ScriptCommon(script);
            StepJson steps = TakeScriptSteps(script);

            if (auto err = rq.Begin(db::Policy::BestEffort)) {
                logging::Error("tx.Begin 事务启动失败__error:", *err);
                rq.Fail("", *err);
            }
            if (auto user = c.Get("jwt_username")) common["jwt_username"] = *user;

            StepList list(steps, setting::ServerSetting.StepRunLimit);
            RunSteps(list, common, rq.Session());
            // The work is committed before the client hears of it.
            if (WantsStepList(common)) return rq.Answer(200, core::SUCCESS, steps);
            rq.Answer(200, core::SUCCESS, "成功执行！");
        },
        [](Request& rq, const StepFailed& failure) {
            rq.reply().Response(200, core::ERROR, geterrmsg(failure.what()));
        });
}

}  // namespace api
