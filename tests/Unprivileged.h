// Runs part of a test as an ordinary user. File permissions do not bind the superuser, so a test
// of what a read-only file or folder does proves nothing under root, which is how CI runs. Under
// root the part runs in a child process that has given up root for the "nobody" account, in a
// scratch folder that account owns; otherwise it simply runs.
#pragma once

#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <functional>
#include <string>

#include "common/TempDir.h"

// body(folder): folder is a fresh scratch folder the user running body may write. The body's
// failures are the test's failures (under root they are printed by the child and its exit
// status carries them back).
inline void RunAsUnprivilegedUser(const std::function<void(const std::string& folder)>& body) {
  TTempDir scratch;
  ASSERT_FALSE(scratch.Path().empty()) << "no scratch folder";
  if (geteuid() != 0) {
    body(scratch.Path());
    return;
  }
  constexpr uid_t NOBODY_ID = 65534;  // Debian's "nobody" and "nogroup"
  uid_t uid = NOBODY_ID;
  gid_t gid = NOBODY_ID;
  if (const passwd* pw = getpwnam("nobody")) {
    uid = pw->pw_uid;
    gid = pw->pw_gid;
  }
  ASSERT_EQ(chown(scratch.Path().c_str(), uid, gid), 0) << "cannot give the scratch folder to nobody";
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0) << "fork failed";
  if (child == 0) {
    // Exit codes of the child: 0 passed, 1 the body failed, 2 it threw, 3 root was not given up.
    if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0 ||
        geteuid() == 0) {
      std::fprintf(stderr, "cannot run as uid %u\n", static_cast<unsigned>(uid));
      std::fflush(nullptr);
      _exit(3);
    }
    int code = 0;
    try {
      body(scratch.Path());
      code = ::testing::Test::HasFailure() ? 1 : 0;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "exception as uid %u: %s\n", static_cast<unsigned>(uid), e.what());
      code = 2;
    } catch (...) {
      code = 2;
    }
    std::fflush(nullptr);
    _exit(code);  // no destructors, no test framework epilogue in the child
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the part run as uid " << uid << " did not end normally";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the part run as uid " << uid << " failed (see above)";
}
