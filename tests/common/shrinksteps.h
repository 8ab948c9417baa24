#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

// Delta debugging: the shortest list of steps it can find, within the deadline, for which fails() still
// answers true. It drops ever smaller chunks of the list and keeps every drop after which the rest still
// fails; the answer is never longer than the list given, and fails() holds for it whenever it held for
// the list given.
template <typename T>
std::vector<T> ShrinkSteps(std::vector<T> steps, const std::function<bool(const std::vector<T>&)>& fails,
                           std::chrono::steady_clock::time_point deadline) {
    std::size_t chunk = steps.size() / 2;
    while (chunk >= 1 && std::chrono::steady_clock::now() < deadline) {
        bool dropped = false;
        // From the end backwards: late steps are most often the unneeded ones.
        for (std::size_t end = steps.size(); end > 0 && std::chrono::steady_clock::now() < deadline;) {
            const std::size_t begin = end > chunk ? end - chunk : 0;
            std::vector<T> rest;
            rest.reserve(steps.size() - (end - begin));
            rest.insert(rest.end(), steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(begin));
            rest.insert(rest.end(), steps.begin() + static_cast<std::ptrdiff_t>(end), steps.end());
            if (fails(rest)) {
                steps = std::move(rest);
                dropped = true;
            }
            end = begin;
        }
        if (!dropped)
            chunk /= 2;
        else if (chunk > steps.size())
            chunk = steps.size() / 2;
    }
    return steps;
}
