// The crypto core container: one handle per algorithm id that owns the working
// context and fills the function slots of that algorithm. Created and destroyed
// around single operations; no locks, one thread per container.
#pragma once

#include "keyexchange/qdrm/qdrm_types.h"

CryptoCoreContainer* create_CryptoCoreContainer(int id);
void destroy_CryptoCoreContainer(CryptoCoreContainer* crt);

// Owns a container for the scope it lives in.
class QDRMContainerPtr {
public:
    explicit QDRMContainerPtr(int id) : crt_(create_CryptoCoreContainer(id)) {}
    ~QDRMContainerPtr() { destroy_CryptoCoreContainer(crt_); }
    QDRMContainerPtr(const QDRMContainerPtr&) = delete;
    QDRMContainerPtr& operator=(const QDRMContainerPtr&) = delete;
    QDRMContainerPtr(QDRMContainerPtr&& other) noexcept : crt_(other.crt_) { other.crt_ = nullptr; }
    QDRMContainerPtr& operator=(QDRMContainerPtr&&) = delete;
    CryptoCoreContainer* get() const { return crt_; }
    CryptoCoreContainer* operator->() const { return crt_; }
    explicit operator bool() const { return crt_ != nullptr; }

private:
    CryptoCoreContainer* crt_;
};
