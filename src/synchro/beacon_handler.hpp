#pragma once

namespace http {
class Context;
}

namespace synchro {

// GET and POST "/comm/:id/:x/:y/": a calibration reading at (x, y), or a tag
// reading placed at the nearest point when a coordinate is negative.
void ProcessHttp(http::Context& c);
// GET and POST "/cps/:id/:limit": a tag reading placed at the `limit` nearest points.
void ProcessHttpCPS(http::Context& c);

}  // namespace synchro
