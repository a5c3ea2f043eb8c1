/*
 * Exercises the remote password check together with the separate tool that stores the password.
 * The tool runs as a child process on a scratch root, and the check then runs in the test process
 * against the file left there. The cases follow the file's states: absent, where the factory
 * password holds; written by the tool, where only the new one does; and damaged, where the factory
 * one is refused as well.
 */
#include "remote/remote_pass.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/process.h"
#include "support/temp_root.h"

namespace {
bool Matches(const std::string& p) { return RemotePassMatches(p.data(), p.size()); }

// Takes the tool from the directory of the main binary: for "/b/karvel" the last slash is at 2,
// which leaves "/b" and gives "/b/karvel-passwd".
const std::string kTool = std::string(KARVEL_BIN).substr(0, std::string(KARVEL_BIN).rfind('/')) + "/karvel-passwd";

// Runs the password tool on `input` under `root`; its exit status.
int RunTool(const TempRoot& root, const std::string& input) {
    const std::string in = root.At("/tool.in");
    std::FILE* f = std::fopen(in.c_str(), "w");
    std::fputs(input.c_str(), f);
    std::fclose(f);
    const std::string cmd = "KARVEL_ROOT=" + root.path() + " KARVEL_PLATFORM=sim " + kTool + " <" + in + " >>" +
                            root.At("/tool.out") + " 2>&1";
    const int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}
}  // namespace

TEST(RemotePass, FactoryPasswordWithoutAFile) {
    TempRoot root;
    EXPECT_TRUE(Matches("zibaldunetta"));
    // Compared as a NUL-terminated text: what follows a NUL does not count.
    EXPECT_TRUE(RemotePassMatches("zibaldunetta\0junk", 17));
    for (const char* wrong : {"", "zibaldunett", "zibaldunettaa", "Zibaldunetta", "zibaldunetta "})
        EXPECT_FALSE(Matches(wrong)) << wrong;
}

TEST(RemotePass, ToolSetsAHashedPasswordInARootOnlyFile) {
    TempRoot root;
    ASSERT_EQ(RunTool(root, "s3cret-Pass\n"), 0) << root.Read("/tool.out");
    struct stat st {};
    ASSERT_EQ(stat(root.At(kRemotePassFile).c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string stored = root.Read(kRemotePassFile);
    EXPECT_EQ(stored.rfind("pbkdf2-sha256$", 0), 0u) << stored;
    EXPECT_EQ(stored.find("s3cret"), std::string::npos);
    EXPECT_EQ(root.Read("/tool.out").find("s3cret"), std::string::npos);

    EXPECT_TRUE(Matches("s3cret-Pass"));
    EXPECT_FALSE(Matches("zibaldunetta"));
    EXPECT_FALSE(Matches("s3cret-Pas"));

    // Setting it again draws a new salt.
    ASSERT_EQ(RunTool(root, "s3cret-Pass\n"), 0);
    EXPECT_NE(root.Read(kRemotePassFile), stored);
    EXPECT_TRUE(Matches("s3cret-Pass"));
}

TEST(RemotePass, ToolRefusesBadPasswordsAndKeepsTheOldOne) {
    TempRoot root;
    ASSERT_EQ(RunTool(root, "first\n"), 0);
    const std::string stored = root.Read(kRemotePassFile);
    // In turn: input that ends without a line, an empty line, 13 characters, and a much longer
    // text.
    for (const char* bad : {"", "\n", "thirteen-char\n", "a much longer password than any\n"}) {
        EXPECT_NE(RunTool(root, bad), 0) << bad;
        // A new save would draw a new salt and change the text, so equality shows that the file
        // was not rewritten.
        EXPECT_EQ(root.Read(kRemotePassFile), stored) << bad;
    }
    EXPECT_TRUE(Matches("first"));
}

TEST(RemotePass, FailingSaveAndDamagedFileLetNobodyIn) {
    TempRoot root;
    root.FailCommand("mount -o remount defaults,rw");
    EXPECT_NE(RunTool(root, "newpass\n"), 0);
    // The failed save must leave no file behind, since a damaged one would lock out the factory
    // password too.
    EXPECT_FALSE(root.Exists(kRemotePassFile));
    EXPECT_TRUE(Matches("zibaldunetta"));

    for (const char* damaged : {"", "garbage\n", "pbkdf2-sha256$0$00$00\n", "pbkdf2-sha256$1000$abcd$ef\n"}) {
        root.Write(kRemotePassFile, damaged);
        EXPECT_FALSE(Matches("zibaldunetta")) << damaged;
    }
}
