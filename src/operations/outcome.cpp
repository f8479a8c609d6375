/*
 * Turns how a piece of work ended into an Outcome. A library CException pointer is kept for a
 * later rethrow. A standard exception keeps its what() text and its exception_ptr, and anything
 * else keeps only its exception_ptr.
 */
#include "operations/outcome.h"

#include <exception>
#include <utility>

#include "frame/qm_exception.h"

namespace qm::ops {

namespace {

// Room for the longest message the library words, with its system error line.
constexpr unsigned kMessageRoom = 4096;

}  // namespace

void FailureDeleter::operator()(CException* failure) const {
  // Library exceptions are freed through their own Delete, not operator delete.
  if (failure) failure->Delete();
}

std::string Outcome::Message() const {
  if (!failure) return text;
  char buffer[kMessageRoom] = {};
  failure->GetErrorMessage(buffer, sizeof buffer);
  return buffer;
}

void Outcome::Rethrow() {
  // release() hands ownership to the throw, so the deleter cannot free it.
  if (failure) throw failure.release();
  // exchange clears `other`, so a second Rethrow does nothing.
  if (other) std::rethrow_exception(std::exchange(other, nullptr));
}

Outcome Attempt(const std::function<void()>& work) {
  return Attempt([&](Outcome&) { work(); });
}

Outcome Attempt(const std::function<void(Outcome&)>& work) {
  Outcome outcome;
  try {
    work(outcome);
  } catch (CException* failure) {
    outcome.failure.reset(failure);
    // Only a CQMException carries a code; any other CException leaves code 0.
    auto* qm = dynamic_cast<CQMException*>(failure);
    outcome.code = qm ? qm->Code() : 0;
    outcome.status = qm && qm->Code() == QM_CANCELED ? Status::Cancelled : Status::Failed;
  } catch (const std::exception& failure) {
    outcome.status = Status::Failed;
    outcome.text = failure.what();
    outcome.other = std::current_exception();
  } catch (...) {
    outcome.status = Status::Failed;
    outcome.other = std::current_exception();
  }
  return outcome;
}

}  // namespace qm::ops
