// The owner of one object or one array made with new: freed by its holder on every path, never
// copied (ownership passes only by Release and Reset, which say so at the call).
#pragma once

#include "common/Dialect.h"

#include <cstddef>

template <typename T> class ScopedPtr {
public:
    explicit ScopedPtr(T* object = NULL) : object_(object) {}
    ~ScopedPtr() { delete object_; }

    T* Get() const { return object_; }
    T& operator*() const { return *object_; }
    T* operator->() const { return object_; }
    bool IsEmpty() const { return object_ == NULL; }

    // Takes the next object; the one held so far is freed.
    void Reset(T* object = NULL)
    {
        if (object != object_) {
            delete object_;
            object_ = object;
        }
    }
    // Gives the object up to a caller that frees it itself.
    V2_NODISCARD T* Release()
    {
        T* object = object_;
        object_ = NULL;
        return object;
    }

private:
    T* object_;

    V2_NO_COPY(ScopedPtr);
};

template <typename T> class ScopedArray {
public:
    explicit ScopedArray(T* elements = NULL) : elements_(elements) {}
    ~ScopedArray() { delete[] elements_; }

    T* Get() const { return elements_; }
    T& operator[](std::size_t index) const { return elements_[index]; }
    bool IsEmpty() const { return elements_ == NULL; }

    void Reset(T* elements = NULL)
    {
        if (elements != elements_) {
            delete[] elements_;
            elements_ = elements;
        }
    }
    V2_NODISCARD T* Release()
    {
        T* elements = elements_;
        elements_ = NULL;
        return elements;
    }

private:
    T* elements_;

    V2_NO_COPY(ScopedArray);
};
