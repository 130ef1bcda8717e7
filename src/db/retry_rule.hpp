#pragma once

namespace db {

// How far a unit of work's statements had gone when it failed, which says
// what of it the server may have kept. Ordered: each keeps more than the one before.
enum class SentIn {
    Transaction,  // all inside a transaction short of its COMMIT: a lost connection rolls it back
    Commit,       // up to a COMMIT: the transaction may have committed before the connection went
    Autocommit,   // a statement on its own in autocommit mode: it may have committed by itself
};

// The failure that ended a unit of work: its error number, and how far the
// work's statements had gone.
struct WorkFailure {
    unsigned error = 0;
    SentIn sentIn = SentIn::Transaction;
};

// Whether a unit of work may run once more from its start, on a fresh
// session, after this failure. Only work whose statements only read, and only
// when the server undid all of it: a deadlock (the server rolled the
// transaction back and said so) or a lost connection before the COMMIT of the
// transaction that held it all. A statement sent in autocommit mode may have
// committed, so work that sent one never runs again, whatever it looks like.
// A statement stopped for its own time-out would only run as long again.
bool MayRunAgain(bool readsOnly, const WorkFailure& failure);

}  // namespace db
