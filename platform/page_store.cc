// The run's page images: a spool without a name, or files in a private
// folder; and the registry through which a page's name finds its store.
#include "platform/page_store.h"

#include <fmt/format.h>
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/lazy_library.h"
#include "platform/leftovers.h"

extern "C" ech35::LazyLibrary ech35_libzstd;  // platform/libzstd_stubs.S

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

// zstd's level 3 (its default): with a dictionary it is quicker than the
// lower levels here, and a page of the peer invoices takes about 1 KB
// (libdeflate's fastest level took 4.9 KB, and twice the CPU).
constexpr int kSpoolLevel = 3;

struct PageStore::Packer {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CDict* cdict = nullptr;
  std::string buf;
  ~Packer() {
    ZSTD_freeCDict(cdict);
    ZSTD_freeCCtx(cctx);
  }
};

struct PageStore::Unpacker {
  ZSTD_DDict* ddict = nullptr;
  ~Unpacker() { ZSTD_freeDDict(ddict); }
};

namespace {
// The magic number that marks zstd's own dictionaries: a page that began
// with it would be read as one, not as the bytes it is.
bool reads_as_zstd_dictionary(std::string_view bytes) {
  return bytes.size() >= 4 && static_cast<unsigned char>(bytes[0]) == 0x37 &&
         static_cast<unsigned char>(bytes[1]) == 0xA4 && static_cast<unsigned char>(bytes[2]) == 0x30 &&
         static_cast<unsigned char>(bytes[3]) == 0xEC;
}
}  // namespace

PageStore::PageStore(FileSystem& fs, std::string prefix) : fs_(fs), prefix_(std::move(prefix)) {}

std::string PageStore::SpoolPrefix(const std::string& dir) {
  // A folder that is not there, told apart from any other store's by the run
  // and the spool's number.
  static std::atomic<int> spools{0};
  return fmt::format("{}/ech35-pages-{}-{}/", dir, run_id(), ++spools);
}

std::string PageStore::PageName(const std::string& prefix, int number) {
  // prefix + "page" + at least five digits + ".wmf", put together by hand:
  // every page of a run is named once or more, and fmt took ten times as long.
  char digits[16];
  int n = 0;
  for (unsigned v = number < 0 ? 0u : static_cast<unsigned>(number); v > 0 || n < 5; v /= 10)
    digits[n++] = static_cast<char>('0' + v % 10);
  std::string name;
  name.reserve(prefix.size() + 8 + static_cast<size_t>(n));
  name.append(prefix).append("page");
  while (n > 0) name += digits[--n];
  name.append(".wmf");
  return name;
}

Status PageStore::Spool(FileSystem& fs, const std::string& dir, std::unique_ptr<PageStore>* store) {
  if (Status s = load_library(ech35_libzstd); !s.ok()) return s;
  std::unique_ptr<File> f;
  if (Status s = fs.CreateUnnamed(dir, &f); !s.ok()) return s;
  store->reset(new PageStore(fs, SpoolPrefix(dir)));
  (*store)->spool_ = std::move(f);
  (*store)->packer_ = std::make_unique<Packer>();
  (*store)->unpacker_ = std::make_unique<Unpacker>();
  if ((*store)->packer_->cctx == nullptr) {
    store->reset();
    return Status::Error(dir + ": no memory for the page spool's compressor", ENOMEM);
  }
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
    Packer& p = *packer_;
    // The first page is the dictionary of every page, itself included (it
    // then takes a few bytes). The readers' form of it is made before any
    // page that needs it is listed.
    if (p.cdict == nullptr && dictionary_.empty() && !bytes.empty() && !reads_as_zstd_dictionary(bytes)) {
      dictionary_.assign(bytes);
      p.cdict = ZSTD_createCDict(dictionary_.data(), dictionary_.size(), kSpoolLevel);
      ZSTD_DDict* dd = ZSTD_createDDict(dictionary_.data(), dictionary_.size());
      if (p.cdict == nullptr || dd == nullptr) {
        ZSTD_freeDDict(dd);
        return Status::Error(Name(number) + ": no memory for the page spool's dictionary", ENOMEM);
      }
      std::lock_guard<std::mutex> l(mu_);
      unpacker_->ddict = dd;
    }
    p.buf.resize(ZSTD_compressBound(bytes.size()));
    // Without a dictionary (the first page was empty) a page is compressed
    // by itself.
    const size_t packed =
        p.cdict != nullptr
            ? ZSTD_compress_usingCDict(p.cctx, p.buf.data(), p.buf.size(), bytes.data(), bytes.size(), p.cdict)
            : ZSTD_compressCCtx(p.cctx, p.buf.data(), p.buf.size(), bytes.data(), bytes.size(), kSpoolLevel);
    if (ZSTD_isError(packed)) return Status::Error(Name(number) + ": not compressed", EIO);
    // After a failed write the spool's end is not known: no page goes after it.
    if (broken_) return Status::Error(Name(number) + ": not stored after a failed write", EIO);
    if (Status s = spool_->Append(std::string_view(p.buf.data(), packed)); !s.ok()) {
      broken_ = true;
      return s;
    }
    std::lock_guard<std::mutex> l(mu_);
    starts_.push_back(tail_);
    packed_.push_back(static_cast<uint32_t>(packed));
    tail_ += packed;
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
  const ZSTD_DDict* ddict = nullptr;
  {
    std::lock_guard<std::mutex> l(mu_);
    const size_t i = IndexOf(number);
    if (i == kNone) return Status::Error(Name(number) + ": " + std::strerror(ENOENT), ENOENT);
    if (spool_) {
      from = starts_[i];
      to = from + packed_[i];
      size = sizes_[i];
      ddict = unpacker_->ddict;
    }
  }
  if (!spool_) return read_whole(fs_, Name(number), bytes);
  thread_local std::string packed;
  packed.resize(to - from);
  Status s = spool_->ReadAt(static_cast<int64_t>(from), packed.data(), packed.size());
  if (!s.ok()) return Status::Error(Name(number) + ": " + std::strerror(s.code() != 0 ? s.code() : EIO), s.code());
  struct Decompressor {
    ZSTD_DCtx* d = ZSTD_createDCtx();
    ~Decompressor() { ZSTD_freeDCtx(d); }
  };
  thread_local Decompressor dec;
  if (dec.d == nullptr) return Status::Error(Name(number) + ": " + std::strerror(ENOMEM), ENOMEM);
  bytes->resize(size);
  const size_t got = ddict != nullptr
                         ? ZSTD_decompress_usingDDict(dec.d, bytes->data(), size, packed.data(), packed.size(), ddict)
                         : ZSTD_decompressDCtx(dec.d, bytes->data(), size, packed.data(), packed.size());
  if (ZSTD_isError(got) || got != size) return Status::Error(Name(number) + ": " + std::strerror(EIO), EIO);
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
    // Their bytes stay in the spool; pages stored after them go after those.
    if (starts_.size() > keep) starts_.resize(keep);
    if (packed_.size() > keep) packed_.resize(keep);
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
