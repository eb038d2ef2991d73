#pragma once
// One diagram of every kind, with the features each writer draws: the table the SVG and text
// tests render, check and write out as pictures.

#include <filesystem>
#include <string_view>

namespace svg_table {

/// The build folder the pictures of the table go to, created if missing: each diagram's SVG, its
/// PNG, and its text output in both character sets side by side, for a person to look at.
inline std::filesystem::path picturesFolder() {
    const std::filesystem::path folder =
        std::filesystem::path(TOLVAN_BINARY_DIR) / "pictures" / "svg";
    std::filesystem::create_directories(folder);
    return folder;
}

struct Diagram {
    std::string_view name;
    std::string_view source;
};

inline constexpr Diagram diagrams[] = {
    {"flowchart-shapes", R"mmd(graph TD
  subgraph outer [Build & ship]
    subgraph inner [Checks]
      L[\Lint/] -.-> T[/Test\]
    end
    B[Build] ==> L
  end
  A[Start] -->|go <b>now</b>| B
  A --> R(Rounded) --> S([Stadium]) --> C((Circle))
  C --> Sub[[Subroutine]] --> DC(((Double))) --> H{{Hexagon}}
  H --> Cy[(Store)] --> As>Flag] --> D{Ship it?}
  D -- "yes" --> E[Two<br>lines]
  D <-->|no| A
  style D fill:#ffe4b5,stroke:#d2691e,stroke-width:2px,color:#8b0000
  classDef hot fill:#fdd,stroke:#c00
  class E hot
  linkStyle 0 stroke:#1e90ff,stroke-width:3px
)mmd"},
    {"flowchart-lr", R"mmd(flowchart LR
  a[Source] --> b[Parse] --> c[Layout] --> d[SVG]
  b -.-> e[Errors]
  c == fast ==> d
)mmd"},
    {"state", R"mmd(stateDiagram-v2
  [*] --> Idle
  Idle --> Running : start
  state Running {
    [*] --> Working
    Working --> Waiting : ask
    Waiting --> Working : answer
  }
  Running --> Done : finish
  Done --> [*]
)mmd"},
    {"sequence", R"mmd(sequenceDiagram
  participant U as User
  actor A as Agent
  participant T as Tool
  U->>A: Fix the build
  activate A
  loop until green
    A->>T: run tests
    T-->>A: 3 failures
    alt flaky
      A->>A: retry
    else real
      A-)T: patch <file>
    end
  end
  Note over A,T: tests pass
  A-->>U: done & "green"
  deactivate A
  Note right of U: reads the diff
)mmd"},
    {"class", R"mmd(classDiagram
  class Animal {
    <<abstract>>
    +String name
    -int age$
    +eat(food) void
    +move()* bool
  }
  class Dog {
    +bark() void
  }
  class Owner
  Animal <|-- Dog
  Owner "1" o-- "many" Dog : owns
  Dog ..> Food : eats
  Owner *-- Address
  Animal ..|> Living
)mmd"},
    {"er", R"mmd(erDiagram
  CUSTOMER ||--o{ ORDER : places
  ORDER ||--|{ LINE-ITEM : contains
  CUSTOMER }|..|{ DELIVERY-ADDRESS : uses
  CUSTOMER {
    string name PK "the full <name>"
    string email UK
    int age
  }
  ORDER {
    int id PK
    int customerId FK "who<br/>ordered"
  }
)mmd"},
    {"xychart-vertical", R"mmd(xychart-beta
  title "Sales & returns"
  x-axis [jan, feb, mar, apr, may, jun]
  y-axis "Revenue (k$)" 0 --> 120
  bar [50, 60, 75, 82, 95, 110]
  line [45, 58, 70, 85, 90, 105]
  line [20, 25, 22, 30, 28, 35]
)mmd"},
    {"xychart-horizontal", R"mmd(xychart-beta horizontal
  title "Build minutes"
  x-axis [lint, test, package]
  bar [3, 12.5, 4]
)mmd"},
};

} // namespace svg_table
