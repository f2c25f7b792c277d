/*
 * Turns repeated looks at the link into two single events: CutOff when an unbroken outage reaches
 * the limit, Back when it ends.
 */
#include "cluster/StoreOutage.h"

namespace parlo::cluster {

StoreOutage::Change StoreOutage::observe(bool reachable, Clock::time_point now) {
  if (reachable) {
    outOfReachSince_.reset();
    if (!cutOff_) return Change::None;
    cutOff_ = false;
    return Change::Back;
  }
  if (!outOfReachSince_) outOfReachSince_ = now;
  if (cutOff_ || now - *outOfReachSince_ < limit_) return Change::None;
  cutOff_ = true;
  return Change::CutOff;
}

}  // namespace parlo::cluster
