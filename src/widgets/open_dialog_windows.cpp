// The Open dialog of Windows itself (IFileOpenDialog). Qt's native dialog
// on Windows takes no side bar entries, and a player expects the dialog
// every other Windows program shows, with its places and its search.
#include "widgets/open_dialog_windows.h"

#include "platform/windows_system.h"

#include <QDir>
#include <QStringList>
#include <QWidget>

#include <shobjidl.h>

#include <algorithm>
#include <vector>

namespace orlen2 {

namespace {

// Owns one reference to a COM object.
template <typename T> class ComRef {
public:
  ComRef() = default;
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() {
    if (object_) object_->Release();
  }
  T** Out() { return &object_; }
  T* Get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

private:
  T* object_ = nullptr;
};

// COM on this thread for the dialog's lifetime; Qt has usually set it up
// already (for drag and drop), and then this only counts up and down.
class ComApartment {
public:
  ComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }

private:
  HRESULT result_;
};

std::wstring Wide(const QString& text) { return text.toStdWString(); }

// The shell's item for a folder, or nothing when it does not exist.
bool FolderItem(const QString& folder, ComRef<IShellItem>& item) {
  if (folder.isEmpty()) return false;
  const std::wstring path = Wide(QDir::toNativeSeparators(QDir::cleanPath(folder)));
  return SUCCEEDED(
      SHCreateItemFromParsingName(path.c_str(), nullptr, IID_IShellItem, reinterpret_cast<void**>(item.Out())));
}

} // namespace

std::optional<QString> ShowWindowsOpenDialog(QWidget* owner, DialogRequest& request) {
  ComApartment apartment;
  ComRef<IFileOpenDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                              reinterpret_cast<void**>(dialog.Out()))))
    return std::nullopt;

  // "VirtuaNES Save States (*.st0 *.st1 ...)" becomes the name as it stands
  // and the patterns "*.st0;*.st1;...", which Windows wants separated by
  // semicolons.
  std::vector<std::wstring> names, patterns;
  for (const QString& filter : request.filter.split(QStringLiteral(";;"))) {
    const qsizetype open = filter.lastIndexOf(QLatin1Char('('));
    const qsizetype close = filter.lastIndexOf(QLatin1Char(')'));
    const QString list = open >= 0 && close > open ? filter.mid(open + 1, close - open - 1) : QStringLiteral("*");
    names.push_back(Wide(filter));
    patterns.push_back(Wide(list.split(QLatin1Char(' '), Qt::SkipEmptyParts).join(QLatin1Char(';'))));
  }
  std::vector<COMDLG_FILTERSPEC> specs;
  for (std::size_t i = 0; i < names.size(); ++i) specs.push_back({names[i].c_str(), patterns[i].c_str()});
  const auto selected = std::find(names.begin(), names.end(), Wide(request.selectedFilter));
  const UINT selectedIndex = selected == names.end() ? 1 : UINT(selected - names.begin() + 1); // counted from 1
  if (FAILED(dialog->SetFileTypes(UINT(specs.size()), specs.data())) || FAILED(dialog->SetFileTypeIndex(selectedIndex)))
    return std::nullopt;

  FILEOPENDIALOGOPTIONS options = 0;
  if (SUCCEEDED(dialog->GetOptions(&options)))
    dialog->SetOptions(options | FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST | FOS_FORCEFILESYSTEM);
  ComRef<IShellItem> start;
  if (FolderItem(request.directory, start)) dialog->SetFolder(start.Get());
  // The emulators' states folders at the top of the places, in their order
  // (each one added goes above the others); a system that does not offer
  // places still shows the dialog.
  for (auto place = request.sidebar.crbegin(); place != request.sidebar.crend(); ++place) {
    ComRef<IShellItem> item;
    if (FolderItem(place->toLocalFile(), item)) dialog->AddPlace(item.Get(), FDAP_TOP);
  }

  const HWND window = owner ? reinterpret_cast<HWND>(owner->window()->winId()) : nullptr;
  const HRESULT shown = dialog->Show(window);
  if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return QString();
  ComRef<IShellItem> result;
  if (FAILED(shown) || FAILED(dialog->GetResult(result.Out()))) return std::nullopt;
  PWSTR path = nullptr;
  if (FAILED(result->GetDisplayName(SIGDN_FILESYSPATH, &path))) return std::nullopt;
  const QString chosen = QString::fromWCharArray(path);
  CoTaskMemFree(path);
  UINT typeIndex = 0;
  if (SUCCEEDED(dialog->GetFileTypeIndex(&typeIndex)) && typeIndex >= 1 && typeIndex <= names.size())
    request.selectedFilter = QString::fromStdWString(names[typeIndex - 1]);
  return chosen;
}

} // namespace orlen2
