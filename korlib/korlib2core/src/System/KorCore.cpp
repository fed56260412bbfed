// Core library of the workbench.
