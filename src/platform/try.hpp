#pragma once

#include <utility>

#include "platform/result.hpp"

// Unwraps a Result inside a command body, returning its error as the command's failure.
#define TARN_TRY_CAT_(a, b) a##b
#define TARN_TRY_NAME_(line) TARN_TRY_CAT_(tarn_try_, line)
#define TARN_TRY(var, expr)                                        \
    auto TARN_TRY_NAME_(__LINE__) = (expr);                        \
    if (!TARN_TRY_NAME_(__LINE__)) {                               \
        return ::tarn::fail(std::move(TARN_TRY_NAME_(__LINE__).error())); \
    }                                                              \
    auto var = std::move(*TARN_TRY_NAME_(__LINE__))
#define TARN_CO_TRY(var, expr)                                        \
    auto TARN_TRY_NAME_(__LINE__) = (expr);                           \
    if (!TARN_TRY_NAME_(__LINE__)) {                                  \
        co_return ::tarn::fail(std::move(TARN_TRY_NAME_(__LINE__).error())); \
    }                                                                 \
    auto var = std::move(*TARN_TRY_NAME_(__LINE__))
// The same for a Status (any Result whose value is not needed): returns its error, continues on
// success.
#define TARN_CO_CHECK(expr)                                                  \
    if (auto TARN_TRY_NAME_(__LINE__) = (expr); !TARN_TRY_NAME_(__LINE__)) { \
        co_return ::tarn::fail(std::move(TARN_TRY_NAME_(__LINE__).error()));  \
    }
#define TARN_CHECK(expr)                                                     \
    if (auto TARN_TRY_NAME_(__LINE__) = (expr); !TARN_TRY_NAME_(__LINE__)) { \
        return ::tarn::fail(std::move(TARN_TRY_NAME_(__LINE__).error()));     \
    }
