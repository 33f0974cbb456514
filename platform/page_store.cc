// The run's page images: a spool without a name, or files in a private
// folder; and the registry through which a page's name finds its store.
#include "platform/page_store.h"

#include <fmt/format.h>
#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/leftovers.h"

namespace ech35 {
namespace {

constexpr size_t kNone = std::numeric_limits<size_t>::max();

std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}

std::vector<PageStore*>& registry() {
  static std::vector<PageStore*> v;
  return v;
}

void enlist(PageStore* s) {
  std::lock_guard<std::mutex> l(registry_mutex());
  registry().push_back(s);
}

void unlist(PageStore* s) {
  std::lock_guard<std::mutex> l(registry_mutex());
  auto& v = registry();
  v.erase(std::remove(v.begin(), v.end(), s), v.end());
}

// "page00001.wmf" -> 1; 0 when name is no page's.
int page_number_of(std::string_view name) {
  if (name.size() < 13 || name.substr(0, 4) != "page" || name.substr(name.size() - 4) != ".wmf") return 0;
  int n = 0;
  for (char c : name.substr(4, name.size() - 8)) {
    if (c < '0' || c > '9' || n > 100000000) return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

Status read_whole(FileSystem& fs, const std::string& path, std::string* bytes) {
  std::unique_ptr<File> f;
  if (Status s = fs.Open(path, OpenMode::Read, &f); !s.ok()) return s;
  bytes->clear();
  char buf[1 << 16];
  for (;;) {
    size_t got = 0;
    if (Status s = f->Read(buf, sizeof buf, &got); !s.ok()) return s;
    if (got == 0) return Status::Ok();
    bytes->append(buf, got);
  }
}

}  // namespace

struct PageStore::Deflate {
  libdeflate_compressor* c = libdeflate_alloc_compressor(1);
  std::string buf;
  ~Deflate() { libdeflate_free_compressor(c); }
};

PageStore::PageStore(FileSystem& fs, std::string prefix) : fs_(fs), prefix_(std::move(prefix)) {}

std::string PageStore::SpoolPrefix(const std::string& dir) {
  // A folder that is not there, told apart from any other store's by the run
  // and the spool's number.
  static std::atomic<int> spools{0};
  return fmt::format("{}/ech35-pages-{}-{}/", dir, run_id(), ++spools);
}

std::string PageStore::PageName(const std::string& prefix, int number) {
  return fmt::format("{}page{:05d}.wmf", prefix, number);
}

Status PageStore::Spool(FileSystem& fs, const std::string& dir, std::unique_ptr<PageStore>* store) {
  std::unique_ptr<File> f;
  if (Status s = fs.CreateUnnamed(dir, &f); !s.ok()) return s;
  store->reset(new PageStore(fs, SpoolPrefix(dir)));
  (*store)->spool_ = std::move(f);
  (*store)->deflate_ = std::make_unique<Deflate>();
  enlist(store->get());
  return Status::Ok();
}

Status PageStore::Folder(FileSystem& fs, const std::string& prefix, std::unique_ptr<PageStore>* store) {
  std::string folder;
  if (Status s = fs.MakeTempDir(prefix, &folder); !s.ok()) return s;
  store->reset(new PageStore(fs, folder + "/"));
  (*store)->folder_ = folder;
  enlist(store->get());
  return Status::Ok();
}

PageStore::~PageStore() {
  unlist(this);
  // The spool's pages go with its file.
  if (spool_) return;  // the spool goes with its file
  // Clean-up: what cannot be removed here is a leftover the next run removes.
  for (size_t i = 0; i < sizes_.size(); ++i)
    if (!handed_[i]) (void)fs_.Remove(FileOf(first_ + static_cast<int>(i)));
  if (!any_handed_) (void)fs_.RemoveDir(folder_);
}

size_t PageStore::IndexOf(int number) const {
  const size_t count = sizes_.size();
  if (number < first_ || count == 0) return kNone;
  const size_t i = static_cast<size_t>(number - first_);
  return i < count ? i : kNone;
}

std::string PageStore::Name(int number) const { return PageName(prefix_, number); }

std::string PageStore::FileOf(int number) const { return spool_ ? std::string() : Name(number); }

bool PageStore::Has(int number) const {
  std::lock_guard<std::mutex> l(mu_);
  return IndexOf(number) != kNone;
}

Status PageStore::Add(int number, std::string_view bytes) {
  {
    std::lock_guard<std::mutex> l(mu_);
    const size_t count = sizes_.size();
    if (count == 0) first_ = number;
    if (number != first_ + static_cast<int>(count)) return Status::Error(Name(number) + ": out of order", EINVAL);
  }
  if (spool_) {
    Deflate& d = *deflate_;
    d.buf.resize(libdeflate_deflate_compress_bound(d.c, bytes.size()));
    const size_t packed = libdeflate_deflate_compress(d.c, bytes.data(), bytes.size(), d.buf.data(), d.buf.size());
    if (packed == 0 && !bytes.empty()) return Status::Error(Name(number) + ": not compressed", EIO);
    if (Status s = spool_->Append(std::string_view(d.buf.data(), packed)); !s.ok()) return s;
    std::lock_guard<std::mutex> l(mu_);
    ends_.push_back((ends_.empty() ? 0 : ends_.back()) + packed);
    sizes_.push_back(static_cast<uint32_t>(bytes.size()));
    return Status::Ok();
  }
  // A page file is new in the store's own folder and whole, or removed.
  const std::string path = Name(number);
  std::unique_ptr<File> f;
  if (Status st = fs_.CreateNew(path, &f); !st.ok()) return st;
  Status st = f->Append(bytes);
  if (Status c = f->Close(); st.ok()) st = c;
  if (!st.ok()) {
    (void)fs_.Remove(path);  // st is the failure to report
    return st;
  }
  std::lock_guard<std::mutex> l(mu_);
  sizes_.push_back(static_cast<uint32_t>(bytes.size()));
  handed_.push_back(false);
  return Status::Ok();
}

int64_t PageStore::Size(int number) const {
  std::lock_guard<std::mutex> l(mu_);
  const size_t i = IndexOf(number);
  if (i == kNone) return -1;
  return sizes_[i];
}

Status PageStore::Read(int number, std::string* bytes) const {
  uint64_t from = 0, to = 0;
  size_t size = 0;
  {
    std::lock_guard<std::mutex> l(mu_);
    const size_t i = IndexOf(number);
    if (i == kNone) return Status::Error(Name(number) + ": " + std::strerror(ENOENT), ENOENT);
    if (spool_) {
      from = i == 0 ? 0 : ends_[i - 1];
      to = ends_[i];
      size = sizes_[i];
    }
  }
  if (!spool_) return read_whole(fs_, Name(number), bytes);
  thread_local std::string packed;
  packed.resize(to - from);
  Status s = spool_->ReadAt(static_cast<int64_t>(from), packed.data(), packed.size());
  if (!s.ok()) return Status::Error(Name(number) + ": " + std::strerror(s.code() != 0 ? s.code() : EIO), s.code());
  struct Decompressor {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ~Decompressor() { libdeflate_free_decompressor(d); }
  };
  thread_local Decompressor dec;
  bytes->resize(size);
  size_t got = 0;
  if (libdeflate_deflate_decompress(dec.d, packed.data(), packed.size(), bytes->data(), size, &got) !=
          LIBDEFLATE_SUCCESS ||
      got != size)
    return Status::Error(Name(number) + ": " + std::strerror(EIO), EIO);
  return Status::Ok();
}

int PageStore::first_number() const {
  std::lock_guard<std::mutex> l(mu_);
  return first_;
}

int PageStore::end_number() const {
  std::lock_guard<std::mutex> l(mu_);
  return first_ + static_cast<int>(sizes_.size());
}

void PageStore::DropFrom(int number) {
  std::lock_guard<std::mutex> l(mu_);
  if (number < first_) number = first_;
  const size_t keep = static_cast<size_t>(number - first_);
  if (spool_) {
    if (ends_.size() > keep) ends_.resize(keep);
    if (sizes_.size() > keep) sizes_.resize(keep);
    return;
  }
  for (size_t i = keep; i < sizes_.size(); ++i)
    if (!handed_[i]) (void)fs_.Remove(Name(first_ + static_cast<int>(i)));  // lost pages; a leftover at worst
  if (sizes_.size() > keep) {
    sizes_.resize(keep);
    handed_.resize(keep);
  }
}

void PageStore::HandOver(int number) {
  std::lock_guard<std::mutex> l(mu_);
  const size_t i = IndexOf(number);
  if (i == kNone || spool_) return;
  handed_[i] = true;
  any_handed_ = true;
}

void PageStore::TakeBack(int number) {
  std::lock_guard<std::mutex> l(mu_);
  const size_t i = IndexOf(number);
  if (i == kNone || spool_) return;
  handed_[i] = false;
  any_handed_ = std::find(handed_.begin(), handed_.end(), true) != handed_.end();
}

bool PageStore::HandedOver(int number) const {
  std::lock_guard<std::mutex> l(mu_);
  const size_t i = IndexOf(number);
  return i != kNone && !spool_ && handed_[i];
}

PageStore* PageStore::Of(std::string_view name, int* number) {
  const size_t slash = name.rfind('/');
  if (slash == std::string_view::npos) return nullptr;
  const int n = page_number_of(name.substr(slash + 1));
  if (n == 0) return nullptr;
  std::lock_guard<std::mutex> l(registry_mutex());
  for (PageStore* s : registry()) {
    if (s->prefix_.size() == slash + 1 && name.substr(0, slash + 1) == s->prefix_) {
      *number = n;
      return s;
    }
  }
  return nullptr;
}

Status read_page_image(const std::string& name, std::string* bytes, FileSystem& fs) {
  int number = 0;
  if (PageStore* s = PageStore::Of(name, &number)) return s->Read(number, bytes);
  return read_whole(fs, name, bytes);
}

}  // namespace ech35
