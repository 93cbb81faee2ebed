// The procedures on the copy an interrupted save left: the question it
// asks, and each of its answers (put back, keep the file, keep apart).
#include "state/procedure_steps.h"
#include "state/process.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace orlen2 {

using steps::Caught;

Result Process::CheckInterruptedSave(const std::string& fileName, std::optional<CopyQuestion>* question) {
  BusyScope busy(busy_);
  question->reset();
  std::optional<InterruptedCopy> left;
  try {
    left = SettleCopy(fileName);
  } catch (...) {
    return Caught(kCouldNotOpen, fileName);
  }
  if (!left || (left->verdict != CopyVerdict::Torn && left->verdict != CopyVerdict::Changed)) return {};
  std::vector<CopyChoice> choices;
  if (left->verdict == CopyVerdict::Changed) {
    choices = {CopyChoice::KeepApart};
  } else {
    // Keeping the file, the copy deleted, is offered only for a file that
    // reads as it is: otherwise the copy is the only whole state.
    choices = {CopyChoice::PutBack};
    if (SnapshotNow(fileName)) choices.push_back(CopyChoice::KeepFile);
  }
  *question = CopyQuestion{left->copy, left->verdict, std::move(choices)};
  return {};
}

Result Process::AnswerInterruptedSave(const std::string& fileName, CopyChoice choice, std::string* keptAs) {
  switch (choice) {
  case CopyChoice::PutBack: return PutBackInterruptedSave(fileName);
  case CopyChoice::KeepFile: return DeleteInterruptedSave(fileName);
  case CopyChoice::KeepApart: return KeepInterruptedSaveApart(fileName, keptAs);
  }
  return {};
}

Result Process::RestoreInterruptedSave(const std::string& fileName, Restored* done, std::string* keptAs) {
  CopyVerdict found = CopyVerdict::Torn; // no copy: the put-back says there is none
  if (const std::optional<std::string> copy = InterruptedSaveCopy(fileName)) {
    std::optional<InterruptedCopy> left;
    bool deleted = false;
    {
      BusyScope busy(busy_);
      try {
        left = SettleCopy(fileName, &deleted);
      } catch (...) {
        return Caught(kCouldNotOpen, fileName);
      }
    }
    if (!left && !deleted) // found a moment ago, and now not: nothing to go by
      return Failure{"Could not put back the old state of", fileName,
                     "Its copy, \"" + *copy + "\", could not be looked at again; nothing was changed"};
    if (!left) {
      *done = Restored::CopyDeleted;
      return {};
    }
    found = left->verdict;
  }
  if (found == CopyVerdict::Changed) {
    *done = Restored::KeptApart;
    return KeepInterruptedSaveApart(fileName, keptAs);
  }
  *done = Restored::PutBack;
  return PutBackInterruptedSave(fileName);
}

Result Process::PutBackInterruptedSave(const std::string& fileName, CopyVerdict* found) {
  BusyScope busy(busy_);
  std::string version, notKept;
  Bytes torn;
  // The file as the interrupted save left it goes into the history before
  // the old state goes back over it; a file that is gone has nothing to keep.
  if (KeepsHistory()) try {
      if (const auto states = InterruptedSaveStates(fileName)) {
        torn = states->first;
        version = keeper_->Keep(fileName, torn, DigestOf(states->second), RamWindowOf(torn, fileName).value_or(Bytes()),
                                &notKept);
      }
    } catch (const FileError& error) {
      std::error_code ec;
      if (std::filesystem::exists(std::filesystem::u8path(fileName), ec)) notKept = error.Reason();
    }
  CopyVerdict verdict = CopyVerdict::Settled;
  try {
    verdict = PutBackCopy(fileName, unguardedAllowed_.count(fileName) != 0);
    if (found) *found = verdict;
    if (verdict != CopyVerdict::Torn && !version.empty()) keeper_->ForgetIfUnchanged(fileName, version, torn);
  } catch (...) {
    if (!version.empty()) keeper_->ForgetIfUnchanged(fileName, version, torn);
    return Caught("Could not put back the old state of", fileName);
  }
  if (verdict == CopyVerdict::Torn) {
    if (keeper_) keeper_->Settle(fileName);
    if (!notKept.empty()) notices_.push_back(steps::NotKeptNotice(fileName, notKept));
  }
  return {};
}

Result Process::KeepInterruptedSaveApart(const std::string& fileName, std::string* keptAs) {
  BusyScope busy(busy_);
  try {
    const std::string kept = KeepCopyApart(fileName);
    if (keptAs) *keptAs = kept;
  } catch (...) {
    return Caught("Could not keep the old state of", fileName);
  }
  return {};
}

Result Process::DeleteInterruptedSave(const std::string& fileName) {
  try {
    DeleteCopy(fileName);
  } catch (const FileError& error) {
    return Failure{"Could not delete", error.File(), error.Reason(), false,
                   error.FileFate()}; // the copy, not the state
  }
  return {};
}

} // namespace orlen2
