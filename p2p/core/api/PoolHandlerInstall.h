#pragma once
// What the start-up steps that put a peer handler into the message pool share: the pool's
// services every handler's pool interface asks, and the slot that keeps the current run's handler
// with the services it was given.
#include <cstdint>
#include <memory>
#include <mutex>

#include "p2p/core/api/MsgPool.h"

// The pool's common services behind a handler's pool interface `PoolLinks`.
template <class PoolLinks>
class PoolServicesFor : public PoolLinks {
public:
    explicit PoolServicesFor(CMsgPool* pool) : m_pool(pool) {}
    bool GetHashByKey(const KEY& key, HASH& out) override { return m_pool->GetHashByKey(key, out); }
    bool InsertKeyHash(const KEY& key, const HASH& hash) override { return m_pool->InsertKeyHash(key, hash); }
    void DelKeyHash(const KEY& key) override { m_pool->DelKeyHash(key); }
    void AddDownBytes(int32_t n) override { m_pool->AddDownBytes(n); }
    void AddUpBytes(int32_t n) override { m_pool->AddUpBytes(n); }
    bool IsUpLimit(const HASH& hash) override { return m_pool->IsUpLimit(hash); }
    bool IsDownLimit(const HASH& hash) override { return m_pool->IsDownLimit(hash); }

protected:
    CMsgPool* const m_pool;
};

// The handler of the current engine run and its pool services. `Install` runs under the slot's
// lock: `make(services)` builds the new handler and puts it into the pool; only then does the
// earlier run's handler go, whose pool is gone.
template <class Services, class Handler>
class HandlerSlot {
public:
    template <typename Make>
    void Install(CMsgPool* pool, Make make) {
        std::lock_guard<std::mutex> guard(m_mutex);
        std::unique_ptr<Services> services(new Services(pool));
        std::unique_ptr<Handler> handler = make(services.get());
        m_handler = std::move(handler);
        m_services = std::move(services);
    }

private:
    std::mutex m_mutex;
    std::unique_ptr<Services> m_services;
    std::unique_ptr<Handler> m_handler;
};
