#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // Without a product id there is nothing to serve.
    if (QApplication::arguments().size() < 2)
        return -1;
    return 0;
}
