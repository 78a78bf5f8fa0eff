// hanging_folder: a folder whose reads hang, for the tests. A FUSE file system that serves
// the plain files of SOURCE (read-only, one level) at MOUNTPOINT, except that a read of a
// file named after SOURCE is held unanswered, as a dead disk or a lost network share
// holds it, until the test releases it. Opening and listing the files answer at once.
//
//   hanging_folder MOUNTPOINT SOURCE NAME...
//
// Standard output: "mounted" once the file system answers, "hanging NAME" for each read
// that is held. Standard input: "release" answers the held reads (and every later one)
// with the file's bytes. The end of standard input, SIGTERM, or the death of the parent
// (a test that failed or was killed) answers the held reads with EIO, unmounts and ends;
// if this program itself is killed, the mount goes with it (auto_unmount). Exit code 0,
// 2 for bad arguments, 3 when FUSE cannot be mounted here (its reason on standard error).
#define FUSE_USE_VERSION FUSE_MAKE_VERSION(3, 12)
#include <fuse3/fuse_lowlevel.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

namespace {

struct File {
  std::string name;
  std::string path;
  bool hangs = false;
};

struct HeldRead {
  fuse_req_t req;
  std::size_t file;
  std::size_t size;
  off_t offset;
};

struct Folder {
  std::vector<File> files;  // inode = index + 2 (1 is the folder)
  std::vector<HeldRead> held;
  bool released = false;
};

Folder& TheFolder(fuse_req_t req) { return *static_cast<Folder*>(fuse_req_userdata(req)); }

int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char c = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

const File* FileOf(Folder& folder, fuse_ino_t ino) {
  return ino >= 2 && ino - 2 < folder.files.size() ? &folder.files[ino - 2] : nullptr;
}

bool Attributes(Folder& folder, fuse_ino_t ino, struct stat& st) {
  std::memset(&st, 0, sizeof st);
  st.st_ino = ino;
  if (ino == FUSE_ROOT_ID) {
    st.st_mode = S_IFDIR | 0555;
    st.st_nlink = 2;
    return true;
  }
  const File* file = FileOf(folder, ino);
  struct stat source {};
  if (file == nullptr || ::stat(file->path.c_str(), &source) != 0) return false;
  st.st_mode = S_IFREG | 0444;
  st.st_nlink = 1;
  st.st_size = source.st_size;
  st.st_mtim = source.st_mtim;
  return true;
}

void Lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
  Folder& folder = TheFolder(req);
  if (parent == FUSE_ROOT_ID) {
    for (std::size_t i = 0; i < folder.files.size(); ++i) {
      if (folder.files[i].name != name) continue;
      fuse_entry_param e{};
      e.ino = i + 2;
      e.attr_timeout = e.entry_timeout = 1.0;
      if (Attributes(folder, e.ino, e.attr)) {
        fuse_reply_entry(req, &e);
        return;
      }
    }
  }
  fuse_reply_err(req, ENOENT);
}

void GetAttr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
  struct stat st;
  if (Attributes(TheFolder(req), ino, st)) {
    fuse_reply_attr(req, &st, 1.0);
  } else {
    fuse_reply_err(req, ENOENT);
  }
}

void ReadDir(fuse_req_t req, fuse_ino_t ino, std::size_t size, off_t offset, fuse_file_info*) {
  Folder& folder = TheFolder(req);
  if (ino != FUSE_ROOT_ID) {
    fuse_reply_err(req, ENOTDIR);
    return;
  }
  std::vector<std::pair<std::string, fuse_ino_t>> entries = {{".", FUSE_ROOT_ID}, {"..", FUSE_ROOT_ID}};
  for (std::size_t i = 0; i < folder.files.size(); ++i) entries.emplace_back(folder.files[i].name, i + 2);
  std::vector<char> buffer(size);
  std::size_t used = 0;
  for (std::size_t i = static_cast<std::size_t>(offset); i < entries.size(); ++i) {
    struct stat st {};
    st.st_ino = entries[i].second;
    st.st_mode = entries[i].second == FUSE_ROOT_ID ? S_IFDIR : S_IFREG;
    const std::size_t need = fuse_add_direntry(req, buffer.data() + used, size - used, entries[i].first.c_str(), &st,
                                               static_cast<off_t>(i + 1));
    if (need > size - used) break;
    used += need;
  }
  fuse_reply_buf(req, buffer.data(), used);
}

void Open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  if (FileOf(TheFolder(req), ino) == nullptr) {
    fuse_reply_err(req, ENOENT);
  } else if ((fi->flags & O_ACCMODE) != O_RDONLY) {
    fuse_reply_err(req, EROFS);
  } else {
    fuse_reply_open(req, fi);
  }
}

void Answer(Folder& folder, const HeldRead& r) {
  const int fd = ::open(folder.files[r.file].path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    fuse_reply_err(r.req, EIO);
    return;
  }
  std::vector<char> bytes(r.size);
  const ssize_t n = ::pread(fd, bytes.data(), bytes.size(), r.offset);
  ::close(fd);
  if (n < 0) {
    fuse_reply_err(r.req, EIO);
  } else {
    fuse_reply_buf(r.req, bytes.data(), static_cast<std::size_t>(n));
  }
}

void Read(fuse_req_t req, fuse_ino_t ino, std::size_t size, off_t offset, fuse_file_info*) {
  Folder& folder = TheFolder(req);
  const File* file = FileOf(folder, ino);
  if (file == nullptr) {
    fuse_reply_err(req, ENOENT);
    return;
  }
  const HeldRead read{req, ino - 2, size, offset};
  if (!file->hangs || folder.released) {
    Answer(folder, read);
    return;
  }
  // Held: no answer, and none to an interrupt either (a dead device gives none).
  folder.held.push_back(read);
  Say("hanging " + file->name);
}

void Release(fuse_req_t req, fuse_ino_t, fuse_file_info*) { fuse_reply_err(req, 0); }

void Forget(fuse_req_t req, fuse_ino_t, uint64_t) { fuse_reply_none(req); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: hanging_folder MOUNTPOINT SOURCE NAME...\n");
    return 2;
  }
  // A test that dies takes this program with it; what it held is answered then.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  Folder folder;
  const std::string source = argv[2];
  DIR* dir = ::opendir(source.c_str());
  if (dir == nullptr) {
    std::fprintf(stderr, "hanging_folder: cannot read %s: %s\n", source.c_str(), std::strerror(errno));
    return 2;
  }
  while (const dirent* e = ::readdir(dir)) {
    const std::string path = source + "/" + e->d_name;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    File f{e->d_name, path, false};
    for (int i = 3; i < argc; ++i) f.hangs = f.hangs || f.name == argv[i];
    folder.files.push_back(f);
  }
  ::closedir(dir);
  std::sort(folder.files.begin(), folder.files.end(), [](const File& a, const File& b) { return a.name < b.name; });

  if (::pipe2(g_signalPipe, O_CLOEXEC) != 0) return 3;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  for (int s : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(s, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  fuse_lowlevel_ops ops{};
  ops.lookup = Lookup;
  ops.forget = Forget;
  ops.getattr = GetAttr;
  ops.readdir = ReadDir;
  ops.open = Open;
  ops.read = Read;
  ops.release = Release;
  // auto_unmount: fusermount3 watches the session and unmounts when this program dies in
  // any way, so no mount is left hanging for later tests.
  char program[] = "hanging_folder";
  char option[] = "-o";
  char options[] = "ro,auto_unmount,fsname=hanging_folder,subtype=hanging_folder";
  char* args[] = {program, option, options, nullptr};
  fuse_args fargs = FUSE_ARGS_INIT(3, args);
  fuse_session* session = fuse_session_new(&fargs, &ops, sizeof ops, &folder);
  fuse_opt_free_args(&fargs);  // what the parsing added to them
  if (session == nullptr) {
    std::fprintf(stderr, "hanging_folder: FUSE refused the session's options\n");
    return 3;
  }
  if (fuse_session_mount(session, argv[1]) != 0) {
    std::fprintf(stderr, "hanging_folder: cannot mount FUSE at %s\n", argv[1]);
    fuse_session_destroy(session);
    return 3;
  }
  Say("mounted");

  fuse_buf buffer{};
  std::string input;
  bool inputOpen = true;
  for (bool running = true; running;) {
    pollfd fds[3] = {{fuse_session_fd(session), POLLIN, 0}, {g_signalPipe[0], POLLIN, 0}, {0, POLLIN, 0}};
    if (::poll(fds, inputOpen ? 3 : 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) break;
    if (inputOpen && fds[2].revents != 0) {
      char chunk[256];
      const ssize_t n = ::read(0, chunk, sizeof chunk);
      if (n <= 0) break;  // the test ended: nobody will release the reads
      input.append(chunk, static_cast<std::size_t>(n));
      for (std::size_t nl; (nl = input.find('\n')) != std::string::npos;) {
        if (input.substr(0, nl) == "release") {
          folder.released = true;
          for (const HeldRead& r : folder.held) Answer(folder, r);
          folder.held.clear();
        }
        input.erase(0, nl + 1);
      }
    }
    if (fds[0].revents != 0) {
      const int got = fuse_session_receive_buf(session, &buffer);
      if (got == -EINTR || got == -EAGAIN) continue;
      if (got <= 0) {
        running = false;  // unmounted from outside
      } else {
        fuse_session_process_buf(session, &buffer);
      }
    }
  }
  for (const HeldRead& r : folder.held) fuse_reply_err(r.req, EIO);
  folder.held.clear();
  std::free(buffer.mem);
  fuse_session_unmount(session);
  fuse_session_destroy(session);
  return 0;
}
