#pragma once
// The shared handler of database exceptions, in a header of its own so that every room of the engine reaches
// it without the data source's class.
#include "platform/dao/dao_exception.h"

// The error object records the exception. The file and line name the catch site and are not used.
void CatchDaoError(const CDaoException& e, const char* file = nullptr, int line = -1);
