#pragma once

#include "http/context.hpp"

namespace plans {

// POST "/authdata/PostRJSBData": what a wagon terminal loaded and delivered, one report.
void PostRJSBData(http::Context& c);
// POST "/authdata/PostRJSBDatas": a batch of reports in one transaction.
void PostRJSBDatas(http::Context& c);

}  // namespace plans
