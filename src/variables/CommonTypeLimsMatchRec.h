#pragma once
// One LIMS result as the rest of the system sees it: the source record that
// a LIMS reader hands to the import run, that the match finder matches
// against the variables' LIMS keys and that the writers turn into values,
// comments and additional info.
//
// A plain record of public fields. Fields a source does not fill stay
// Empty (Variants), "" (texts), 0 (the date) or null (additional info), and
// keep that meaning downstream: an Empty LimsResultStatus lets the
// variable's own approval level apply, an Empty LimsAuditUser keeps the
// run's audit user, no LimsAINFO means no additional info, a blank
// LIMSResultComment means no comment.
#include <memory>
#include <string>

#include "common/HashTable.h"
#include "common/Variant.h"

namespace tessera {

struct CommonTypeLimsMatchRec {
  std::string LimsLocation;
  std::string LimsTest;
  double LimsCollectedDate = 0;  // local date-time, days since 30 Dec 1899
  Variant LimsUD1;
  Variant LimsUD2;
  Variant LimsUD3;
  Variant LimsUnits;
  Variant LimsResult;
  Variant LimsResultRAW;
  Variant LimsResultFLAG;
  Variant LimsResultSECONDARY;
  Variant LimsResultStatus;
  Variant LimsValidation;
  Variant LimsValidatedBY;
  Variant LimsAuditUser;
  Variant LimsAuditTimeStamp;
  Variant LimsSampleIdentifier;
  std::shared_ptr<HashTable<>> LimsAINFO;  // source field id -> value, or none
  std::string LIMSResultComment;
};

}  // namespace tessera
