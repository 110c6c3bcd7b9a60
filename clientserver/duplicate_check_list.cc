/*
 * Remembers recent transactions and answers a repeated request from them. Add appends at the back
 * and FindDuplicate searches from the back, so the deque's order is the order of age. A hit
 * overwrites the caller's request in place.
 */
#include "clientserver/duplicate_check_list.h"

CDuplicateCheckList g_DuplicateCheckList;

namespace {

bool IsByRecordNo(int tranKind) {
  return tranKind >= TranKind::kSaleByRecordNo && tranKind <= TranKind::kReverseFsaSaleByRecordNo;
}

// Requests by card token compare the token, all others the card or account number.
bool Matches(const CTransaction& stored, const CTransaction& request) {
  const bool sameCard = IsByRecordNo(request.TranKind) ? stored.RecordNo == request.RecordNo
                                                       : stored.AcctNo == request.AcctNo;
  // Authorize is compared as it stands, not as a number: "500" and "0500" differ.
  return sameCard && stored.TranKind == request.TranKind &&
         stored.InvoiceNo == request.InvoiceNo && stored.Authorize == request.Authorize;
}

}  // namespace

CDuplicateCheckList::~CDuplicateCheckList() = default;

void CDuplicateCheckList::Add(const CTransaction& record) {
  ScopedLock guard(lock_);
  while (records_.size() >= kCapacity) records_.pop_front();
  records_.push_back(record);
}

bool CDuplicateCheckList::FindDuplicate(CTransaction& request) {
  ScopedLock guard(lock_);
  for (auto stored = records_.rbegin(); stored != records_.rend(); ++stored) {
    if (!Matches(*stored, request)) continue;
    // Must be read first, because the assignment below overwrites the whole request, key blob
    // included.
    const std::string keyBlob = request.GetKeyBlob();
    request = *stored;
    request.SetKeyBlob(keyBlob);
    return true;
  }
  return false;
}
