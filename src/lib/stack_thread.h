// Runs one function on a new thread with a stack of a given size and waits
// for its result (std::thread cannot choose its stack size).
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "util/result.h"

namespace corvelle {

// The function's result, nullopt when the thread ended without leaving one,
// or the OS error text when the thread could not be created.
template <class T>
Result<std::optional<T>> run_on_stack(size_t stack_bytes, std::function<T()> body) {
  struct Job {
    std::function<T()> body;
    std::optional<T> result;
  } job{std::move(body), std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int err = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread{};
  if (err == 0) {
    err = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
          auto* j = static_cast<Job*>(p);
          j->result.emplace(j->body());
          return nullptr;
        },
        &job);
  }
  pthread_attr_destroy(&attr);
  if (err != 0) return fail(std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")");
  pthread_join(thread, nullptr);
  return std::move(job.result);
}

}  // namespace corvelle
