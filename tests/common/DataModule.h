#pragma once

#include "core/DM1.h"
#include "tests/common/TestDb.h"

#include <memory>

namespace vesk::test {

// A data module attached to the test database as the program attaches it, with its one
// transaction started, and installed as the process's `DM`.
std::unique_ptr<TDM> attachDataModule(const QString& path, const QString& user, const QString& password);
std::unique_ptr<TDM> attachDataModule(const TestDb& db);

} // namespace vesk::test
