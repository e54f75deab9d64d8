#pragma once

#include "business/ServiceDelegate.h"

/// Sends "SchemasName" with the connection in use.
class SchemaDelegate final : public ServiceDelegate
{
public:
    [[nodiscard]] static std::shared_ptr<SchemaDelegate> create(std::shared_ptr<ServiceResponder> responder);
    void getSchemas();

private:
    explicit SchemaDelegate(std::shared_ptr<ServiceResponder> responder);
};
