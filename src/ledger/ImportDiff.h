#pragma once
// What a test import would change in the target, value by value: the
// writer's test mode takes every decision and looks up every slot without
// writing, so each value shows as an insert (empty slot), an update (old ->
// new), unchanged, refused (lock date, approval level, the target) or
// unreadable; results that match no variable show as unmatched. A summary
// with the count of each follows.
//
// As text each line is one value, its outside texts (LIMS results, keys,
// stored texts) escaped so that each stays one line; as JSON (`json` true) nothing is printed
// until printSummary, which prints one document: the facilities with their
// ranges, every value with its category, slot, old and new contents, every
// unmatched result, and the summary, so that a script never sees half a
// document. The categories are named as the run ledger names its counts,
// with "written" split into "insert" and "update".
//
// Every facility reads every LIMS result of its range: a result is shown
// as unmatched (after the values, before the summary) only when its
// location and test matched no variable in any facility of the run.
//
// Test mode does not write, so each value is compared with what the target
// holds now: when several results of a run share a slot, each is shown
// against the stored contents, not against the one before it.
//
//   ImportDiff diff(std::cout);
//   run.setImportObserver(&diff);
//   run.ImportAllAsConfigured(true);   // test mode: nothing is written
//   diff.printSummary();
//
// ObserverTee hands every observation to two observers (either may be null).
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "importer/ImportObserver.h"

namespace tessera::ledger {

class ImportDiff : public ImportObserver {
 public:
  explicit ImportDiff(std::ostream& out, bool json = false);
  ~ImportDiff() override;
  ImportDiff(const ImportDiff&) = delete;
  ImportDiff& operator=(const ImportDiff&) = delete;

  void facilityStarted(const std::string& facility, double start, double end,
                       double lastRunBefore) override;
  void facilitySkipped(const std::string& facility, double lastRunBefore, double end,
                       double lockDate) override;
  void valueHandled(const ObservedValue& value) override;
  void recordUnmatched(const std::string& facility, const CommonTypeLimsMatchRec& rec) override;
  void facilityFinished(const std::string& facility, bool completed, double) override;

  // The summary line; as JSON, the whole document.
  void printSummary();

  std::int64_t inserts = 0, updates = 0, unchanged = 0, refusedLockDate = 0, refusedApproval = 0,
               refusedTarget = 0, unmatched = 0, unreadable = 0;

 private:
  struct State;
  std::ostream& m_out;
  std::unique_ptr<State> m_state;
};

class ObserverTee : public ImportObserver {
 public:
  ObserverTee() = default;
  ObserverTee(ImportObserver* a, ImportObserver* b) : m_a(a), m_b(b) {}
  // Itself when both are set, else the one that is (null for none).
  ImportObserver* observer() { return m_a && m_b ? this : (m_a ? m_a : m_b); }

  void facilityStarted(const std::string& f, double s, double e, double l) override {
    m_a->facilityStarted(f, s, e, l);
    m_b->facilityStarted(f, s, e, l);
  }
  void facilityLockDate(const std::string& f, double l) override {
    m_a->facilityLockDate(f, l);
    m_b->facilityLockDate(f, l);
  }
  void facilitySkipped(const std::string& f, double l, double e, double k) override {
    m_a->facilitySkipped(f, l, e, k);
    m_b->facilitySkipped(f, l, e, k);
  }
  void valueHandled(const ObservedValue& v) override {
    m_a->valueHandled(v);
    m_b->valueHandled(v);
  }
  void commentHandled(const ObservedValue& v) override {
    m_a->commentHandled(v);
    m_b->commentHandled(v);
  }
  void recordUnmatched(const std::string& f, const CommonTypeLimsMatchRec& r) override {
    m_a->recordUnmatched(f, r);
    m_b->recordUnmatched(f, r);
  }
  void facilityFinished(const std::string& f, bool c, double l) override {
    m_a->facilityFinished(f, c, l);
    m_b->facilityFinished(f, c, l);
  }
  void runStarted(std::int32_t n) override {
    m_a->runStarted(n);
    m_b->runStarted(n);
  }
  void recordsLoaded(const std::string& f, std::int32_t n) override {
    m_a->recordsLoaded(f, n);
    m_b->recordsLoaded(f, n);
  }
  void recordProcessed(const std::string& f, std::int32_t n) override {
    m_a->recordProcessed(f, n);
    m_b->recordProcessed(f, n);
  }

 private:
  ImportObserver* m_a = nullptr;
  ImportObserver* m_b = nullptr;
};

}  // namespace tessera::ledger
