#pragma once

namespace http {
class Context;
}

namespace plans {

// POST "/authdata/trains": body [{Id, Sort, Pastureid}, ...]; writes each
// trip's new sort (a Sort of 0 is not written) in one transaction. Answers true.
void UpdateTrains(http::Context& c);

// POST "/authdata/trains/day": the same on the trips of the per-date plans,
// matched by id and farm whatever their date.
void UpdateTrainsDay(http::Context& c);

}  // namespace plans
