// The page images of a run, and the one way to read a page image's bytes.
//
// A store keeps its pages in one of two forms:
//  - a spool: one file without a name in a folder (TMPDIR), each page a range
//    of it, compressed (zstd) against the first page as a dictionary: the
//    records every page repeats (the form's captions, lines, fonts and logos)
//    are in it once, and a page stores little more than its own texts. A page
//    costs one write: no file to make, close or remove, and nothing of it
//    can outlive the process, however it ends.
//  - a folder: one file per page in a private folder beside the files the
//    pages are to become (the page export), so that they are put in place by
//    renaming, never copied: the export needs no room twice.
//
// Pages are named in the page queue as files (PREFIX/page00001.wmf). Every
// reader of a page's bytes (the export, the previews, the print job, the
// replay) goes through read_page_image, which knows the stores alive in the
// process and reads any other name as a file.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "platform/file_system.h"

namespace ech35 {

class PageStore {
 public:
  // A spool in dir. Failures name dir.
  static Status Spool(FileSystem& fs, const std::string& dir, std::unique_ptr<PageStore>* store);
  // A folder made with prefix (prefix + 6 characters; see MakeTempDir).
  static Status Folder(FileSystem& fs, const std::string& prefix, std::unique_ptr<PageStore>* store);
  // Removes the pages not handed over, and the folder when nothing of it is
  // handed over.
  ~PageStore();
  PageStore(const PageStore&) = delete;
  PageStore& operator=(const PageStore&) = delete;

  // Stores page number (numbers follow one another; one caller at a time,
  // beside any number of readers). A page that fails is not stored.
  Status Add(int number, std::string_view bytes);
  // The page's name in the page queue.
  std::string Name(int number) const;
  // Whether page number is stored.
  bool Has(int number) const;
  Status Read(int number, std::string* bytes) const;
  // The page's size; -1 when it is not stored.
  int64_t Size(int number) const;
  // The numbers stored: first_number() to end_number() - 1.
  int first_number() const;
  int end_number() const;
  // Pages number on leave the store (they were lost).
  void DropFrom(int number);

  // Folder stores: the file of page number ("" in a spool, or not stored).
  std::string FileOf(int number) const;
  // The file of page number is someone else's from now on (it is to be put in
  // place by renaming): the store reads it until then, and no longer removes
  // it, nor its folder.
  void HandOver(int number);
  bool HandedOver(int number) const;
  // The file of page number is the store's again.
  void TakeBack(int number);
  // The folder of a folder store ("" for a spool).
  const std::string& folder() const { return folder_; }
  bool spool() const { return spool_ != nullptr; }

  // The store whose page name is, and the page's number; null when no store
  // of this process has it.
  static PageStore* Of(std::string_view name, int* number);

  // The names a new spool in dir gives its pages: PREFIX/ ("/" at its end),
  // told apart from every other store's. For pages that are named but never
  // stored, this is the prefix a spool would have had.
  static std::string SpoolPrefix(const std::string& dir);
  // The name of page number (0 or more) under prefix (as SpoolPrefix gives
  // it): prefix + "page" + the number in five digits or more + ".wmf".
  static std::string PageName(const std::string& prefix, int number);

 private:
  PageStore(FileSystem& fs, std::string prefix);
  size_t IndexOf(int number) const;  // kNone when not stored

  FileSystem& fs_;
  std::string prefix_;  // of the names, "/" at its end
  std::string folder_;
  std::unique_ptr<File> spool_;
  mutable std::mutex mu_;
  int first_ = 0;                // the number of the first page stored
  std::vector<uint64_t> starts_;   // spool: where each page starts
  std::vector<uint32_t> packed_;   // spool: each page's size there
  uint64_t tail_ = 0;              // spool: its size, of whole pages
  bool broken_ = false;            // spool: a write failed, its tail is unknown
  std::vector<uint32_t> sizes_;  // each page's size (in a spool, before compression)
  struct Packer;
  std::unique_ptr<Packer> packer_;  // spool: the compressor and its buffer (Add's)
  // Spool: the first page stored, the dictionary every page is compressed
  // against, and its form for the readers; set by the first Add, then never
  // changed (null: no dictionary).
  std::string dictionary_;
  struct Unpacker;
  std::unique_ptr<Unpacker> unpacker_;
  std::vector<bool> handed_;     // folder: pages handed over
  bool any_handed_ = false;
};

// The bytes of the page image named name: a page of a store of this process,
// or the file of that name (read through fs).
Status read_page_image(const std::string& name, std::string* bytes, FileSystem& fs = default_file_system());

}  // namespace ech35
