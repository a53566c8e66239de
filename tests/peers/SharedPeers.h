#pragma once
#include <gtest/gtest.h>

#include "tests/peers/FaultServer.h"
#include "tests/peers/NginxServer.h"

// One nginx for all tests of a suite: started before its first test, stopped
// after its last. A test whose server did not start fails in SetUp; a
// fixture's own SetUp runs this one first (ASSERT_NO_FATAL_FAILURE).
class TestWithNginx : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { nginx_ = new NginxServer; }
  static void TearDownTestSuite() {
    delete nginx_;
    nginx_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(nginx_->Ok()) << nginx_->Error(); }

  static inline NginxServer* nginx_ = nullptr;
};

// The same with the fault server beside nginx, for what nginx will not do.
class TestWithNginxAndFaults : public TestWithNginx {
 protected:
  static void SetUpTestSuite() {
    TestWithNginx::SetUpTestSuite();
    faults_ = new FaultServer;
  }
  static void TearDownTestSuite() {
    TestWithNginx::TearDownTestSuite();
    delete faults_;
    faults_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(TestWithNginx::SetUp());
    ASSERT_TRUE(faults_->Ok());
  }

  static inline FaultServer* faults_ = nullptr;
};
