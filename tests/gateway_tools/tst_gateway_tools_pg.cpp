#include "ToolsSupport.h"
class T : public QObject
{
    Q_OBJECT
};
QTEST_GUILESS_MAIN(T)
#include "tst_gateway_tools_pg.moc"
