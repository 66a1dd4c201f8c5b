// Build tool: composes a database file from a text table (catalogue/DBComposer.h).
//   valtiro_compose_db <table.txt> <output.qp3>
#include "catalogue/DBComposer.h"
#include "foundation/FileStreams.h"

#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: valtiro_compose_db <table.txt> <output.qp3>\n";
        // Exit code 2 marks a wrong call, while 1 further down marks a failure in the work.
        return 2;
    }
    try {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in) throw std::runtime_error(std::string("cannot open ") + argv[1]);
        std::ostringstream text;
        text << in.rdbuf();
        catalogue::TComposedDB db = catalogue::ParseDBTable(text.str());
        // The whole database is composed in memory first, so a table that fails to parse or
        // compose throws before SaveToFile is reached with the output path.
        foundation::TMemoryStream out;
        catalogue::ComposeDatabase(out, db);
        out.SaveToFile(argv[2]);
    } catch (const std::exception& e) {
        std::cerr << argv[1] << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}
